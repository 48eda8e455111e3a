import {
  JupyterFrontEnd,
  JupyterFrontEndPlugin
} from '@jupyterlab/application';
import { IJupyterWidgetRegistry } from '@jupyter-widgets/base';

import { MODULE_NAME, MODULE_VERSION } from './version';

/**
 * Registers the widget module "tabulon" with the notebook's widget manager
 * (JupyterLab 4 and Notebook 7).
 */
const plugin: JupyterFrontEndPlugin<void> = {
  id: 'tabulon:widgets',
  description: 'The widgets of tabulon.',
  requires: [IJupyterWidgetRegistry],
  autoStart: true,
  activate: (app: JupyterFrontEnd, registry: IJupyterWidgetRegistry): void => {
    registry.registerWidget({
      name: MODULE_NAME,
      version: MODULE_VERSION,
      exports: async () => (await import("./index")) as any
    });
  }
};

export default plugin;
