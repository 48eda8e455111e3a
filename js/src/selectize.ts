import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';
import TomSelect from 'tom-select';

import { moduleDefaults } from './version';

// Options and values stay in the kernel; the page sees each option's label
// and description and names an option by its position in `_options`.

interface IOption {
  label: string;
  description?: string;
}

export class TbnSingleselectModel extends DOMWidgetModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnSingleselectModel',
      _view_name: 'TbnSingleselectView',
      _options: [],
      index: -1,
      placeholder: '',
      set_soft_value: false,
      enabled: true,
      focus_after_init: false
    };
  }
}

export class TbnMultiselectModel extends DOMWidgetModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnMultiselectModel',
      _view_name: 'TbnMultiselectView',
      _options: [],
      indices: [],
      placeholder: '',
      enabled: true,
      focus_after_init: false,
      max_items: null,
      select_on_tab: false
    };
  }
}

// Models whose first view took the focus already (focus_after_init).
const focusedModels = new WeakSet<object>();

// Whether the focus is in a field outside `el` that the user may be typing in: a
// text field, or another select with a search typed into it. (The focus may move on
// from a select in which a choice was just made.)
function typingElsewhere(el: HTMLElement): boolean {
  const active = document.activeElement as HTMLElement | null;
  if (!active || active === document.body || el.contains(active)) {
    return false;
  }
  if (active.isContentEditable || active.tagName === 'TEXTAREA' || active.tagName === 'SELECT') {
    return true;
  }
  if (active.tagName !== 'INPUT') {
    return false;
  }
  const input = active as HTMLInputElement;
  return !input.closest('.tabulon-select') || input.value !== '';
}

function textElement(tag: string, cls: string, text: string): HTMLElement {
  const el = document.createElement(tag);
  el.className = cls;
  el.textContent = text;
  return el;
}

/**
 * The shared part of both selects: a search-as-you-type list (Tom Select)
 * over the model's options. The view never writes the chosen positions: it
 * asks the kernel with {"type": "on_change", ...} and shows what the kernel
 * sends back.
 */
abstract class SelectViewBase extends DOMWidgetView {
  tom: TomSelect | null = null;
  select: HTMLSelectElement;
  // True while the view itself moves Tom Select to the model's state.
  private syncing = false;
  // Choices sent to the kernel and not answered yet. Until the kernel is done with
  // the latest one, its echoes of older choices are not shown: they would replace
  // a newer pick of the user, which the next request would then lose.
  private pending = 0;
  private pendingTimer: any = null;
  private optionsKey = '';
  private onScroll = () => {
    if (this.tom && this.tom.isOpen) {
      this.tom.positionDropdown();
    }
  };

  protected abstract multiple(): boolean;
  protected abstract chosen(): number[];
  protected abstract request(values: number[]): any;
  protected abstract stateName(): string;
  protected settings(): any {
    return {};
  }

  render(): void {
    super.render();
    this.el.classList.add('jupyter-widgets', 'tabulon-select');
    this.build();
    this.listenTo(this.model, 'change:_options', this.updateOptions);
    this.listenTo(this.model, `change:${this.stateName()}`, this.syncFromModel);
    this.listenTo(this.model, 'change:placeholder', this.build);
    this.listenTo(this.model, 'change:enabled', this.updateEnabled);
    this.listenTo(this.model, 'change:max_items', this.build);
    this.listenTo(this.model, 'change:set_soft_value', this.build);
    this.listenTo(this.model, 'change:select_on_tab', this.build);
    this.listenTo(this.model, 'msg:custom', this.onMessage);
    // The list hangs in the page's body so that no box clips it; keep it at
    // the control while the notebook scrolls.
    document.addEventListener('scroll', this.onScroll, true);

    if (this.model.get('focus_after_init') && !focusedModels.has(this.model)) {
      focusedModels.add(this.model);
      void this.displayed.then(() =>
        requestAnimationFrame(() => {
          // A select that the kernel draws does not take the focus from a field
          // that the user is typing in.
          if (!typingElsewhere(this.el)) {
            this.focus();
          }
        })
      );
    }
  }

  private optionList(): IOption[] {
    const raw = this.model.get('_options');
    return Array.isArray(raw) ? raw : [];
  }

  private tomOptions(): any[] {
    return this.optionList().map((option, index) => ({
      value: String(index),
      label: String(option?.label ?? ''),
      description: String(option?.description ?? ''),
      $order: index
    }));
  }

  // New options go into the Tom Select on show: the control stays where it is, with
  // its focus and an open list, so that a click on it while the kernel sends the
  // options is not lost to a control drawn anew.
  private updateOptions(): void {
    const tom: any = this.tom;
    if (!tom) {
      this.build();
      return;
    }
    this.optionsKey = JSON.stringify(this.optionList());
    const wasOpen = tom.isOpen;
    this.syncing = true;
    try {
      tom.clear(true);
      tom.clearOptions(() => false);
      tom.addOptions(this.tomOptions());
      // A single select closes its list on every item set, the kernel's included.
      tom.setValue(this.chosen().map(String), true);
      if (wasOpen) {
        tom.refreshOptions(false);
        tom.open();
      }
    } finally {
      this.syncing = false;
    }
  }

  private build(): void {
    const hadFocus = this.tom?.isFocused ?? false;
    // Drawn anew over the same options while a pick is on its way to the kernel:
    // the pick stays shown (the model still holds the older choice).
    const optionsKey = JSON.stringify(this.optionList());
    let items = this.chosen().map(String);
    if (this.tom && this.pending > 0 && optionsKey === this.optionsKey) {
      const raw = this.tom.getValue();
      items = Array.isArray(raw) ? raw : raw === '' ? [] : [raw];
    }
    this.optionsKey = optionsKey;
    this.destroyTom();
    this.select = document.createElement('select');
    this.select.multiple = this.multiple();
    this.el.textContent = '';
    this.el.appendChild(this.select);

    const options = this.tomOptions();
    const multiple = this.multiple();
    const maxItems = this.model.get('max_items');
    const single = !multiple || maxItems === 1;
    const plugins: string[] = [];
    if (multiple && !single) {
      plugins.push('remove_button');
    } else if (!multiple && !this.model.get('set_soft_value')) {
      plugins.push('clear_button');
    }
    const settings: any = {
      options,
      items,
      valueField: 'value',
      labelField: 'label',
      searchField: ['label', 'description'],
      sortField: [{ field: '$score' }, { field: '$order' }],
      maxOptions: 200,
      maxItems: multiple ? (maxItems ?? null) : 1,
      mode: single ? 'single' : 'multi',
      placeholder: this.model.get('placeholder') ?? '',
      hidePlaceholder: true,
      clearAfterSelect: true,
      plugins,
      create: false,
      closeAfterSelect: single,
      dropdownParent: 'body',
      wrapperClass: 'ts-wrapper tabulon-select-wrapper',
      dropdownClass: 'ts-dropdown tabulon-select-dropdown',
      render: {
        option: (data: any) => {
          const el = textElement('div', 'tabulon-select-option', '');
          el.appendChild(textElement('span', 'tabulon-select-label', data.label));
          if (data.description) {
            el.appendChild(
              textElement('div', 'tabulon-select-description', data.description)
            );
          }
          return el;
        },
        // The label in a part of its own, so that a long one is cut with an
        // ellipsis while the chip's remove button stays in view.
        item: (data: any) => {
          const el = textElement('div', 'tabulon-select-item', '');
          el.appendChild(textElement('span', 'tabulon-select-item-label', data.label));
          el.title = data.label;
          return el;
        },
        no_results: () =>
          textElement('div', 'no-results', 'No matching options')
      },
      onChange: () => this.onUserChange(),
      ...this.settings()
    };
    this.tom = new TomSelect(this.select, settings);
    // Tom Select refreshes its list a moment after each typed key (a throttle).
    // A pick, an Escape or leaving the select within that moment cancels it:
    // otherwise the list would open again after the user has moved on.
    const tom: any = this.tom;
    const cancelRefresh = () => {
      if (tom.refreshTimeout) {
        clearTimeout(tom.refreshTimeout);
        tom.refreshTimeout = null;
      }
    };
    this.tom.on('item_add', cancelRefresh);
    this.tom.on('dropdown_close', cancelRefresh);
    this.tom.on('blur', cancelRefresh);
    this.updateEnabled();
    if (hadFocus) {
      this.focus();
    }
  }

  private onUserChange(): void {
    if (this.syncing || !this.tom) {
      return;
    }
    const raw = this.tom.getValue();
    const list = Array.isArray(raw) ? raw : raw === '' ? [] : [raw];
    const values = list.map(v => Number(v)).filter(v => Number.isInteger(v));
    // The kernel answers with the state it accepted; it may be the state that
    // the model already holds, which fires no change: show it once the kernel
    // is done with the latest request.
    this.pending += 1;
    let answered = false;
    const done = () => {
      if (answered) {
        return;
      }
      answered = true;
      this.pending = Math.max(0, this.pending - 1);
      if (this.pending === 0) {
        clearTimeout(this.pendingTimer);
        setTimeout(() => this.syncFromModel(), 0);
      }
    };
    // A kernel that never answers does not keep its later changes from showing.
    clearTimeout(this.pendingTimer);
    this.pendingTimer = setTimeout(() => {
      this.pending = 0;
      this.syncFromModel();
    }, 10000);
    this.model.send(this.request(values), {
      iopub: {
        status: (msg: any) => {
          if (msg?.content?.execution_state === 'idle') {
            done();
          }
        }
      }
    });
  }

  private syncFromModel(): void {
    if (!this.tom || this.pending > 0) {
      return;
    }
    const wanted = this.chosen().map(String);
    const current = this.tom.getValue();
    const shown = Array.isArray(current) ? current : current === '' ? [] : [current];
    if (wanted.join(',') === shown.join(',')) {
      return;
    }
    this.syncing = true;
    try {
      this.tom.setValue(wanted, true);
    } finally {
      this.syncing = false;
    }
  }

  private updateEnabled(): void {
    if (!this.tom) {
      return;
    }
    const enabled = this.model.get('enabled') !== false;
    if (enabled) {
      this.tom.unlock();
    } else {
      this.tom.lock();
    }
    this.el.classList.toggle('tabulon-select-locked', !enabled);
  }

  private onMessage(content: any): void {
    if (content && content.type === 'focus') {
      this.focus();
    }
  }

  // Focus asked for by the kernel or kept over a redraw: the select takes the focus
  // without opening its list (the list opens only when the user opens it, by a
  // click or by typing).
  private focus(): void {
    const tom = this.tom;
    if (!tom || !this.el.isConnected) {
      return;
    }
    const settings: any = tom.settings;
    const openOnFocus = settings.openOnFocus;
    settings.openOnFocus = false;
    tom.focus();
    // Tom Select finishes its focus handling in a timeout of its own; this one
    // runs after it.
    setTimeout(() => {
      settings.openOnFocus = openOnFocus;
    }, 0);
  }

  private destroyTom(): void {
    if (this.tom) {
      this.tom.destroy();
      this.tom = null;
    }
  }

  remove(): any {
    clearTimeout(this.pendingTimer);
    document.removeEventListener('scroll', this.onScroll, true);
    this.destroyTom();
    return super.remove();
  }
}

export class TbnSingleselectView extends SelectViewBase {
  protected multiple(): boolean {
    return false;
  }
  protected stateName(): string {
    return 'index';
  }
  protected chosen(): number[] {
    const index = Number(this.model.get('index'));
    return Number.isInteger(index) && index >= 0 ? [index] : [];
  }
  protected request(values: number[]): any {
    return { type: 'on_change', index: values.length ? values[0] : -1 };
  }
}

export class TbnMultiselectView extends SelectViewBase {
  protected multiple(): boolean {
    return true;
  }
  protected stateName(): string {
    return 'indices';
  }
  protected chosen(): number[] {
    const indices = this.model.get('indices');
    return Array.isArray(indices)
      ? indices.filter(i => Number.isInteger(i) && i >= 0)
      : [];
  }
  protected request(values: number[]): any {
    return { type: 'on_change', indices: values };
  }
  protected settings(): any {
    return { selectOnTab: !!this.model.get('select_on_tab') };
  }
}
