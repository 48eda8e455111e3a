import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { moduleDefaults } from './version';

// ----------------------------------------------------------------- base

export class TbnBaseButtonModel extends DOMWidgetModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnBaseButtonModel',
      _view_name: 'TbnBaseButtonView'
    };
  }
}

/**
 * The bare clickable base: a <button> that sends {"type": "on_click"} at
 * each click. Subclasses draw the content.
 */
export class TbnBaseButtonView extends DOMWidgetView {
  el: HTMLButtonElement;

  preinitialize(): void {
    // The element is created before initialize() runs.
    (this as any).tagName = 'button';
  }

  render(): void {
    super.render();
    this.el.type = 'button';
    this.el.classList.add('jupyter-widgets', 'jupyter-button', 'tabulon-button');
    this.el.addEventListener('click', (event: MouseEvent) => {
      event.preventDefault();
      if (this.el.disabled) {
        return;
      }
      this.onClick();
    });
    this.listenTo(this.model, 'change', this.update);
    this.update();
  }

  /**
   * The button's `style` trait is a text ("primary", "secondary" or null)
   * that picks the colours, not a style widget: the base class must not
   * look for a style model in it.
   */
  setStyle(style: any, oldStyle?: any): void {
    if (style === null || style === undefined || typeof style === 'string') {
      return;
    }
    super.setStyle(style, oldStyle);
  }

  /** What a click does: report it. */
  protected onClick(): void {
    this.send({ type: 'on_click' });
  }

  update(): void {
    this.el.disabled = !!this.model.get('disabled');
    this.draw();
    return super.update();
  }

  /** Draws the button's content from the model. */
  protected draw(): void {
    // The bare button has no content of its own.
  }
}

// --------------------------------------------------------------- button

export class TbnButtonModel extends TbnBaseButtonModel {
  defaults(): any {
    return {
      ...super.defaults(),
      _model_name: 'TbnButtonModel',
      _view_name: 'TbnButtonView',
      description: '',
      style: null,
      icon: '',
      disabled: false
    };
  }
}

const STYLE_CLASSES: { [style: string]: string[] } = {
  primary: ['mod-primary', 'tabulon-button-primary'],
  secondary: ['tabulon-button-secondary']
};

/**
 * A push button: an optional Font Awesome icon and the caption, as text;
 * `style` "primary" or "secondary" picks the colours.
 */
export class TbnButtonView extends TbnBaseButtonView {
  render(): void {
    this.el.classList.add('widget-button');
    super.render();
  }

  protected draw(): void {
    const description: string = this.model.get('description') ?? '';
    const icon: string = this.model.get('icon') ?? '';
    this.el.textContent = '';
    if (icon) {
      const i = document.createElement('i');
      i.classList.add(
        'fa',
        ...icon
          .split(/\s+/)
          .filter(Boolean)
          .map(name => `fa-${name}`)
      );
      if (!description) {
        i.classList.add('center');
      }
      this.el.appendChild(i);
    }
    this.el.appendChild(document.createTextNode(description));
    this.el.title = description;
    for (const classes of Object.values(STYLE_CLASSES)) {
      this.el.classList.remove(...classes);
    }
    const style = this.model.get('style');
    if (style && STYLE_CLASSES[style]) {
      this.el.classList.add(...STYLE_CLASSES[style]);
    }
  }
}

// ----------------------------------------------------------- icon button

export class IconButtonModel extends TbnBaseButtonModel {
  defaults(): any {
    return {
      ...super.defaults(),
      _model_name: 'IconButtonModel',
      _view_name: 'IconButtonView',
      svg_size: '12',
      view_box: '',
      path: ''
    };
  }
}

const SVG_NS = 'http://www.w3.org/2000/svg';

/** A button that shows one SVG path of `svg_size` pixels. */
export class IconButtonView extends TbnBaseButtonView {
  svg: SVGSVGElement;
  pathEl: SVGPathElement;

  render(): void {
    this.svg = document.createElementNS(SVG_NS, 'svg');
    this.svg.setAttribute('aria-hidden', 'true');
    this.svg.setAttribute('focusable', 'false');
    this.pathEl = document.createElementNS(SVG_NS, 'path');
    this.svg.appendChild(this.pathEl);
    this.el.appendChild(this.svg);
    super.render();
  }

  protected draw(): void {
    const size = String(this.model.get('svg_size') ?? '12');
    this.svg.setAttribute('width', size);
    this.svg.setAttribute('height', size);
    const viewBox = this.model.get('view_box') ?? '';
    if (viewBox) {
      this.svg.setAttribute('viewBox', viewBox);
    } else {
      this.svg.removeAttribute('viewBox');
    }
    this.pathEl.setAttribute('d', this.model.get('path') ?? '');
  }
}

// ------------------------------------------------------- clipboard button

export class TbnClipboardButtonModel extends TbnButtonModel {
  defaults(): any {
    return {
      ...super.defaults(),
      _model_name: 'TbnClipboardButtonModel',
      _view_name: 'TbnClipboardButtonView',
      copy_string: ''
    };
  }
}

/** Writes text to the clipboard; false when the browser refused. */
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard && window.isSecureContext) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch (reason) {
    // Fall through to the selection-based copy.
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.top = '-1000px';
  area.style.opacity = '0';
  document.body.appendChild(area);
  const focused = document.activeElement as HTMLElement | null;
  area.select();
  let ok = false;
  try {
    ok = document.execCommand('copy');
  } catch (reason) {
    ok = false;
  }
  document.body.removeChild(area);
  focused?.focus?.();
  return ok;
}

/**
 * A button that copies `copy_string` (as it is at the moment of the click)
 * to the clipboard, then reports the click.
 */
export class TbnClipboardButtonView extends TbnButtonView {
  protected onClick(): void {
    const text: string = this.model.get('copy_string') ?? '';
    void copyToClipboard(text).then(ok => {
      this.el.classList.toggle('tabulon-clipboard-failed', !ok);
      if (!ok) {
        console.warn('tabulon: the browser did not allow copying to the clipboard');
      }
    });
    super.onClick();
  }
}

// ------------------------------------------------------------ button list

export class TbnButtonListModel extends DOMWidgetModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnButtonListModel',
      _view_name: 'TbnButtonListView',
      labels: [],
      tooltips: [],
      shown: []
    };
  }
}

/**
 * A wrapping row of push buttons, one per position in `shown`, captioned
 * with `labels` (as text) and titled with `tooltips`; a click sends
 * {"type": "on_click", "index": position}.
 */
export class TbnButtonListView extends DOMWidgetView {
  render(): void {
    super.render();
    this.el.classList.add('jupyter-widgets', 'widget-container', 'widget-box', 'tabulon-button-list');
    this.el.addEventListener('click', (event: MouseEvent) => {
      const target = (event.target as HTMLElement).closest('button');
      if (!target || !this.el.contains(target)) {
        return;
      }
      event.preventDefault();
      this.send({ type: 'on_click', index: Number(target.dataset.index) });
    });
    this.listenTo(this.model, 'change:labels change:tooltips change:shown', this.draw);
    this.draw();
  }

  protected draw(): void {
    const labels: string[] = this.model.get('labels') ?? [];
    const tooltips: string[] = this.model.get('tooltips') ?? [];
    const shown: number[] = this.model.get('shown') ?? [];
    // A button that stays shown keeps its element: a click whose press and release
    // straddle a redraw (the search narrowing the list meanwhile) still lands on it.
    const kept = new Map<string, HTMLButtonElement>();
    for (const child of Array.from(this.el.children)) {
      if (child instanceof HTMLButtonElement && child.dataset.index !== undefined) {
        kept.set(child.dataset.index, child);
      }
    }
    const buttons = shown
      .filter(index => index >= 0 && index < labels.length)
      .map(index => {
        const button = kept.get(String(index)) ?? document.createElement('button');
        button.type = 'button';
        button.classList.add('jupyter-widgets', 'jupyter-button', 'widget-button');
        button.dataset.index = String(index);
        button.textContent = labels[index];
        const tooltip = tooltips[index] ?? '';
        if (tooltip) {
          button.title = tooltip;
        } else {
          button.removeAttribute('title');
        }
        return button;
      });
    if (buttons.length !== this.el.children.length || buttons.some((b, i) => this.el.children[i] !== b)) {
      this.el.replaceChildren(...buttons);
    }
  }
}
