import { DOMWidgetView } from '@jupyter-widgets/base';
import { BoxModel, BoxView, VBoxView } from '@jupyter-widgets/controls';

import { moduleDefaults } from './version';

// ---------------------------------------------------------------- tab header

export class TbnTabModel extends BoxModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnTabModel',
      _view_name: 'TbnTabView',
      title: '',
      closable: true
    };
  }
}

/**
 * The header of one tab: its title and, when `closable`, a close control.
 * A click on the tab sends {"type": "on_click"}, a click on the close control
 * {"type": "on_close"} (and no "on_click").
 */
export class TbnTabView extends DOMWidgetView {
  titleEl: HTMLSpanElement;
  closeEl: HTMLSpanElement;

  render(): void {
    super.render();
    this.el.classList.add('jupyter-widgets', 'tabulon-tab-view');
    this.el.setAttribute('role', 'tab');
    this.el.tabIndex = 0;
    this.titleEl = document.createElement('span');
    this.titleEl.classList.add('tabulon-tab-title');
    this.closeEl = document.createElement('span');
    this.closeEl.classList.add('tabulon-tab-close');
    this.closeEl.setAttribute('role', 'button');
    this.closeEl.setAttribute('aria-label', 'Close tab');
    this.closeEl.title = 'Close';
    this.closeEl.textContent = '\u00d7';
    this.el.appendChild(this.titleEl);
    this.el.appendChild(this.closeEl);

    this.el.addEventListener('click', (event: MouseEvent) => {
      if (this.closeEl.contains(event.target as Node)) {
        event.stopPropagation();
        if (this.model.get('closable')) {
          this.send({ type: 'on_close' });
        }
        return;
      }
      this.send({ type: 'on_click' });
    });
    this.el.addEventListener('keydown', (event: KeyboardEvent) => {
      if (event.target === this.el && event.key === 'Enter') {
        event.preventDefault();
        this.send({ type: 'on_click' });
      }
    });

    this.listenTo(this.model, 'change:title', this.updateTitle);
    this.listenTo(this.model, 'change:closable', this.updateClosable);
    this.updateTitle();
    this.updateClosable();
  }

  private updateTitle(): void {
    const title = this.model.get('title') ?? '';
    this.titleEl.textContent = title;
    this.el.title = title;
  }

  private updateClosable(): void {
    this.closeEl.classList.toggle('tabulon-hidden', !this.model.get('closable'));
  }
}

// -------------------------------------------------------------- focus marker

export class TbnFocusMarkerModel extends BoxModel {
  // Set once the first view of this marker has taken the focus.
  tookInitialFocus = false;

  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnFocusMarkerModel',
      _view_name: 'TbnFocusMarkerView'
    };
  }
}

/**
 * A point in the page that takes the keyboard focus when the marker is shown
 * for the first time, and again at every message from the kernel.
 */
export class TbnFocusMarkerView extends BoxView {
  render(): void {
    super.render();
    this.el.tabIndex = 0;
    this.listenTo(this.model, 'msg:custom', () => this.takeFocus());
    const model = this.model as TbnFocusMarkerModel;
    if (!model.tookInitialFocus) {
      model.tookInitialFocus = true;
      void this.displayed.then(() =>
        requestAnimationFrame(() => this.takeFocus())
      );
    }
  }

  private takeFocus(): void {
    if (this.el.isConnected) {
      this.el.focus({ preventScroll: false });
    }
  }
}

// --------------------------------------------------------------- focus frame

export class TbnFocusFrameModel extends BoxModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnFocusFrameModel',
      _view_name: 'TbnFocusFrameView'
    };
  }
}

const FRAME_KEY_EVENTS = ['keydown', 'keyup', 'keypress'];

/**
 * A vertical box whose key events stay inside: keys typed in the system's
 * inputs never reach the notebook's keyboard shortcuts. The default action
 * of a key (Tab moving the focus on, for one) is left alone.
 */
export class TbnFocusFrameView extends VBoxView {
  render(): void {
    super.render();
    this.el.setAttribute('data-lm-suppress-shortcuts', 'true');
    for (const type of FRAME_KEY_EVENTS) {
      this.el.addEventListener(type, (event: Event) => event.stopPropagation());
    }
  }
}

// ------------------------------------------------------------- clickable box

export class TbnClickableModel extends BoxModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnClickableModel',
      _view_name: 'TbnClickableView'
    };
  }
}

/** A box that sends {"type": "on_click"} for every click within it. */
export class TbnClickableView extends BoxView {
  render(): void {
    super.render();
    this.el.addEventListener('click', () => this.send({ type: 'on_click' }));
  }
}

// ------------------------------------------------------------------- glimpse

export class TbnGlimpseRowModel extends BoxModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnGlimpseRowModel',
      _view_name: 'TbnGlimpseRowView',
      name: '',
      dtype: '',
      unique_count: '',
      unique_percent: '',
      missings_count: '',
      missings_percent: '',
      loading: false,
      sample_size: ''
    };
  }
}

const GLIMPSE_FIELDS = [
  'name',
  'dtype',
  'unique_count',
  'unique_percent',
  'missings_count',
  'missings_percent'
];

function cell(kind: string): HTMLDivElement {
  const div = document.createElement('div');
  div.classList.add('tabulon-glimpse-cell', `tabulon-glimpse-${kind}`);
  return div;
}

/**
 * One line of the glimpse table. The figures arrive as ready-made texts;
 * while `loading` a bar runs under the line, and the figures rest on a
 * sample of `sample_size` rows.
 */
export class TbnGlimpseRowView extends DOMWidgetView {
  cells: { [key: string]: HTMLDivElement } = {};
  loader: HTMLDivElement;

  render(): void {
    super.render();
    this.el.classList.add('jupyter-widgets', 'tabulon-glimpse-line');
    this.el.setAttribute('role', 'row');
    for (const field of GLIMPSE_FIELDS) {
      const c = cell(field.replace('_', '-'));
      c.setAttribute('role', 'cell');
      this.cells[field] = c;
      this.el.appendChild(c);
    }
    this.loader = document.createElement('div');
    this.loader.classList.add('tabulon-glimpse-loader');
    this.loader.appendChild(document.createElement('div'));
    this.el.appendChild(this.loader);
    this.el.addEventListener('click', () => this.send({ type: 'on_click' }));
    for (const field of [...GLIMPSE_FIELDS, 'loading', 'sample_size']) {
      this.listenTo(this.model, `change:${field}`, this.update);
    }
    this.update();
  }

  update(): void {
    for (const field of GLIMPSE_FIELDS) {
      const text = String(this.model.get(field) ?? '');
      this.cells[field].textContent = text;
      this.cells[field].title = text;
    }
    const loading = !!this.model.get('loading');
    this.el.classList.toggle('tabulon-glimpse-loading', loading);
    this.loader.classList.toggle('tabulon-hidden', !loading);
    this.el.title = loading
      ? `Figures from a sample of ${this.model.get('sample_size')} rows; ` +
        'the full figures are on the way'
      : '';
    return super.update();
  }
}

export class TbnGlimpseHeaderModel extends BoxModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnGlimpseHeaderModel',
      _view_name: 'TbnGlimpseHeaderView'
    };
  }
}

const GLIMPSE_TITLES: [string, string][] = [
  ['name', 'Column'],
  ['dtype', 'Type'],
  ['unique-count', 'Unique values'],
  ['unique-percent', ''],
  ['missings-count', 'Missing values'],
  ['missings-percent', '']
];

/** The header line of the glimpse table, aligned with the rows. */
export class TbnGlimpseHeaderView extends DOMWidgetView {
  render(): void {
    super.render();
    this.el.classList.add('jupyter-widgets', 'tabulon-glimpse-line');
    this.el.setAttribute('role', 'row');
    for (const [kind, title] of GLIMPSE_TITLES) {
      const c = cell(kind);
      c.setAttribute('role', 'columnheader');
      c.textContent = title;
      this.el.appendChild(c);
    }
  }
}

