// The widget module's name and version. The version is filled in at build
// time from __widgets_version__ in tabulon/__init__.py (see webpack.config.js).
declare const TABULON_WIDGETS_VERSION: string;

export const MODULE_NAME = 'tabulon';
export const MODULE_VERSION: string = TABULON_WIDGETS_VERSION;

// The module traits of every model and view of the widget module.
export const moduleDefaults = {
  _model_module: MODULE_NAME,
  _model_module_version: MODULE_VERSION,
  _view_module: MODULE_NAME,
  _view_module_version: MODULE_VERSION
};
