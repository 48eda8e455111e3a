// Every model and view of the widget module "tabulon".
export { MODULE_NAME, MODULE_VERSION } from './version';
export * from './text';
export * from './suggest_text';
export * from './buttons';
export * from './boxes';
export * from './grid';
export * from './selectize';
export * from './toggle_row';
