// The widget module's name and version. The version is filled in at build
// time from __widgets_version__ in tabulon/__init__.py (see webpack.config.js).
declare const TABULON_WIDGETS_VERSION: string;

export const MODULE_NAME = 'tabulon';
export const MODULE_VERSION: string = TABULON_WIDGETS_VERSION;
