import { JupyterLuminoWidget } from '@jupyter-widgets/base';
import { BoxModel, VBoxView } from '@jupyter-widgets/controls';

import { moduleDefaults } from './version';

const LOADING_TEXT = 'tabulon is loading ...';
const KERNEL_LOST_TEXT = 'The kernel was restarted: run the cell again to use tabulon';

export class TbnToggleRowModel extends BoxModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnToggleRowModel',
      _view_name: 'TbnToggleRowView',
      static_html: '',
      static_text: '',
      show_tabulon_ui: false,
      loading: true,
      load_on_request: false
    };
  }
}

/**
 * The toggle row above a displayed DataFrame, drawn in the browser: the
 * button that switches between the static table and the interface, the static
 * table (pandas' own HTML, or its text when pandas renders no HTML) and the
 * interface, which is the box's one child once the kernel has built it.
 * A click sends {"type": "show_tabulon_ui"} or {"type": "show_static_html"};
 * the kernel answers with the new `show_tabulon_ui`, which the view draws.
 */
export class TbnToggleRowView extends VBoxView {
  private header: HTMLDivElement;
  private staticEl: HTMLDivElement;
  private uiLoading: HTMLDivElement;
  private kernelLost: HTMLDivElement;

  render(): void {
    this.header = this.part('tabulon-toggle-row-header');
    this.staticEl = this.part('tabulon-toggle-row-static');
    // The classes of an output's HTML, so that the table looks as in an output.
    this.staticEl.classList.add('jp-RenderedHTMLCommon', 'jp-RenderedHTML', 'jp-OutputArea-output');
    this.uiLoading = this.part('tabulon-toggle-row-loading');
    this.uiLoading.textContent = LOADING_TEXT;
    this.kernelLost = this.part('tabulon-toggle-row-kernel-lost');
    this.kernelLost.textContent = KERNEL_LOST_TEXT;
    // The row's own parts are the box's first panel entry, so that the interface,
    // which the box adds behind it, comes after them.
    const parts = new JupyterLuminoWidget({
      view: { remove: () => undefined, processLuminoMessage: () => undefined } as any
    });
    parts.addClass('tabulon-toggle-row-part');
    parts.node.append(this.kernelLost, this.header, this.staticEl, this.uiLoading);
    super.render();
    this.luminoWidget.insertWidget(0, parts);
    this.el.classList.add('tabulon-toggle-row');
    this.drawStatic();
    this.draw();
    this.listenTo(this.model, 'change:static_html change:static_text', this.drawStatic);
    this.listenTo(
      this.model,
      'change:show_tabulon_ui change:loading change:load_on_request change:children',
      this.draw
    );
    // A restarted kernel has none of the interface's objects: every widget below
    // the row would show a broken link and every click fail to send. The row shows
    // one line instead, until its kernel is back (a reconnect, not a restart).
    this.listenTo(this.model, 'comm_live_update', this.drawKernelState);
    this.drawKernelState();
  }

  private drawKernelState(): void {
    this.el.classList.toggle('tabulon-toggle-row-kernel-gone', !this.model.comm_live);
  }

  private part(name: string): HTMLDivElement {
    const el = document.createElement('div');
    el.classList.add(name);
    return el;
  }

  /** pandas' HTML as it is (pandas escapes the values); else its text, as text. */
  private drawStatic(): void {
    const html = this.model.get('static_html') || '';
    if (html) {
      this.staticEl.innerHTML = html;
      return;
    }
    const pre = document.createElement('pre');
    pre.textContent = this.model.get('static_text') || '';
    this.staticEl.replaceChildren(pre);
  }

  private draw(): void {
    const show = !!this.model.get('show_tabulon_ui');
    const hasUi = (this.model.get('children') || []).length > 0;
    this.el.classList.toggle('tabulon-toggle-row-static-shown', !show);
    this.staticEl.classList.toggle('tabulon-hidden', show);
    this.uiLoading.classList.toggle('tabulon-hidden', !show || hasUi);
    if (!show && this.model.get('loading') && !this.model.get('load_on_request')) {
      const text = document.createElement('div');
      text.textContent = LOADING_TEXT;
      this.header.replaceChildren(text);
      return;
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.classList.add('jupyter-widgets', 'jupyter-button', 'widget-button', 'tabulon-button');
    if (show) {
      button.classList.add('tabulon-button-secondary-outline');
      button.textContent = 'Show static HTML';
    } else {
      button.classList.add('mod-primary', 'tabulon-button-primary', 'tabulon-show-ui-button');
      button.textContent = 'Show tabulon UI';
    }
    button.addEventListener('click', (event: MouseEvent) => {
      event.preventDefault();
      this.send({ type: show ? 'show_static_html' : 'show_tabulon_ui' });
    });
    this.header.replaceChildren(button);
  }
}
