import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { focusOnceAfterInit } from './text';
import { MODULE_NAME, MODULE_VERSION } from './version';

interface ICompletion {
  label: string;
  completion: string;
  // How many characters before the cursor the completion replaces (default 0).
  replace?: number;
}

export class TbnSuggestTextTextModel extends DOMWidgetModel {
  defaults(): any {
    return {
      ...super.defaults(),
      _model_module: MODULE_NAME,
      _model_module_version: MODULE_VERSION,
      _view_module: MODULE_NAME,
      _view_module_version: MODULE_VERSION,
      _model_name: 'TbnSuggestTextTextModel',
      _view_name: 'TbnSuggestTextTextView',
      value: '',
      placeholder: '',
      margin_top: 0,
      nrows: 2,
      focus_after_init: false
    };
  }
}

/**
 * A text area that asks the kernel for completions while the user types and
 * lists them below the cursor line. Arrow keys move in the list, Enter or Tab
 * insert the chosen item's completion at the cursor, Escape closes the list.
 * Enter with the list closed sends {"type": "on_press_enter"}; Shift+Enter
 * starts a new line.
 */
export class TbnSuggestTextTextView extends DOMWidgetView {
  textarea: HTMLTextAreaElement;
  list: HTMLUListElement;
  private completions: ICompletion[] = [];
  private active = -1;
  // Text and cursor of the newest request: a reply for another state of the
  // input is not shown.
  private requested: { input: string; cursor: number } | null = null;
  // The number of the newest request, which its reply names: a reply to an older
  // request can arrive when the text is back to what that request held.
  private requests = 0;

  render(): void {
    super.render();
    this.el.classList.add('tabulon-suggest-text');
    this.textarea = document.createElement('textarea');
    this.textarea.classList.add('widget-input', 'tabulon-suggest-text-input');
    this.textarea.spellcheck = false;
    this.textarea.setAttribute('autocomplete', 'off');
    this.list = document.createElement('ul');
    this.list.classList.add('tabulon-suggest-text-list', 'tabulon-hidden');
    this.list.setAttribute('role', 'listbox');
    this.el.appendChild(this.textarea);
    document.body.appendChild(this.list);
    document.addEventListener('scroll', this.onScroll, true);

    this.textarea.addEventListener('input', () => {
      this.model.set('value', this.textarea.value, { updated_view: this });
      this.touch();
      // The list shown belongs to the text before this change: Enter must not insert
      // its completion into the new text. The reply for the new text lists again.
      this.closeList();
      this.requestCompletions();
    });
    this.textarea.addEventListener('keydown', (event: KeyboardEvent) =>
      this.onKeydown(event)
    );
    this.textarea.addEventListener('blur', () => {
      // Let a click on an item land before the list goes.
      setTimeout(() => this.closeList(), 150);
    });
    this.list.addEventListener('mousedown', (event: MouseEvent) => {
      const item = (event.target as HTMLElement).closest('li');
      if (!item) {
        return;
      }
      event.preventDefault();
      this.accept(Number(item.dataset.index));
    });

    this.listenTo(this.model, 'change:value', this.updateValue);
    this.listenTo(this.model, 'change:placeholder', this.updatePlaceholder);
    this.listenTo(this.model, 'change:nrows', this.updateSize);
    this.listenTo(this.model, 'change:margin_top', this.updateSize);
    this.listenTo(this.model, 'msg:custom', this.onMessage);
    this.updateValue();
    this.updatePlaceholder();
    this.updateSize();
    focusOnceAfterInit(this, this.model, () => this.textarea);
  }

  private onScroll = (): void => {
    if (this.isOpen()) {
      this.placeList();
    }
  };

  /** Puts the list right below the text area, in page coordinates. */
  private placeList(): void {
    const rect = this.textarea.getBoundingClientRect();
    this.list.style.left = `${rect.left + window.scrollX}px`;
    this.list.style.top = `${rect.bottom + window.scrollY + 2}px`;
    // No wider than the room up to the right edge of the window it belongs to.
    const frame = this.el.closest('.tabulon-side-window, .tabulon-window');
    const right = frame ? frame.getBoundingClientRect().right : window.innerWidth;
    const room = Math.max(80, right - rect.left);
    this.list.style.minWidth = `${Math.min(rect.width, room)}px`;
    this.list.style.maxWidth = `${room}px`;
  }

  remove(): any {
    document.removeEventListener('scroll', this.onScroll, true);
    this.list.remove();
    return super.remove();
  }

  private requestCompletions(): void {
    const input = this.textarea.value;
    const cursor = this.textarea.selectionStart ?? input.length;
    this.requested = { input, cursor };
    this.requests += 1;
    this.send({
      type: 'completion_request',
      input: input,
      cursor_position: cursor,
      request: this.requests
    });
  }

  private onMessage(content: any): void {
    if (!content || content.type !== 'completion') {
      return;
    }
    const current = this.textarea.value;
    if (
      !this.requested ||
      this.requested.input !== current ||
      content.request !== this.requests
    ) {
      return;
    }
    const items: ICompletion[] = Array.isArray(content.completions)
      ? content.completions.filter(
          (item: any) =>
            item &&
            typeof item.label === 'string' &&
            typeof item.completion === 'string'
        )
      : [];
    this.showList(items);
  }

  private showList(items: ICompletion[]): void {
    this.completions = items;
    this.active = items.length ? 0 : -1;
    this.list.textContent = '';
    items.forEach((item, index) => {
      const li = document.createElement('li');
      li.classList.add('tabulon-suggest-text-item');
      li.dataset.index = String(index);
      li.setAttribute('role', 'option');
      li.textContent = item.label;
      li.title = item.label;
      this.list.appendChild(li);
    });
    const show = items.length > 0 && document.activeElement === this.textarea;
    this.list.classList.toggle('tabulon-hidden', !show);
    if (show) {
      this.placeList();
    }
    this.highlight();
  }

  private isOpen(): boolean {
    return (
      this.completions.length > 0 &&
      !this.list.classList.contains('tabulon-hidden')
    );
  }

  private closeList(): void {
    this.completions = [];
    this.active = -1;
    this.list.textContent = '';
    this.list.classList.add('tabulon-hidden');
  }

  private highlight(): void {
    Array.from(this.list.children).forEach((child, index) => {
      const selected = index === this.active;
      child.classList.toggle('tabulon-suggest-text-item-active', selected);
      child.setAttribute('aria-selected', selected ? 'true' : 'false');
      if (selected) {
        (child as HTMLElement).scrollIntoView?.({ block: 'nearest' });
      }
    });
  }

  private accept(index: number): void {
    const item = this.completions[index];
    if (!item) {
      return;
    }
    const text = this.textarea.value;
    const cursor = this.textarea.selectionStart ?? text.length;
    const replace =
      typeof item.replace === 'number' && item.replace > 0
        ? Math.min(item.replace, cursor)
        : 0;
    const start = cursor - replace;
    const next = text.slice(0, start) + item.completion + text.slice(cursor);
    this.textarea.value = next;
    const at = start + item.completion.length;
    this.textarea.setSelectionRange(at, at);
    this.closeList();
    this.model.set('value', next, { updated_view: this });
    this.touch();
  }

  private onKeydown(event: KeyboardEvent): void {
    if (event.isComposing) {
      return;
    }
    if (this.isOpen()) {
      const n = this.completions.length;
      switch (event.key) {
        case 'ArrowDown':
          event.preventDefault();
          this.active = (this.active + 1) % n;
          this.highlight();
          return;
        case 'ArrowUp':
          event.preventDefault();
          this.active = (this.active - 1 + n) % n;
          this.highlight();
          return;
        case 'Enter':
        case 'Tab':
          if (this.active >= 0) {
            event.preventDefault();
            this.accept(this.active);
            return;
          }
          break;
        case 'Escape':
          event.preventDefault();
          event.stopPropagation();
          this.closeList();
          return;
      }
    }
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      this.closeList();
      this.send({ type: 'on_press_enter', value: this.textarea.value });
    }
  }

  private updateValue(model?: any, value?: any, options?: any): void {
    if (options && options.updated_view === this) {
      return;
    }
    const text = this.model.get('value') ?? '';
    if (this.textarea.value !== text) {
      this.textarea.value = text;
    }
  }

  private updatePlaceholder(): void {
    this.textarea.placeholder = this.model.get('placeholder') ?? '';
  }

  private updateSize(): void {
    const rows = Math.max(1, Number(this.model.get('nrows')) || 1);
    this.textarea.rows = rows;
    const margin = Number(this.model.get('margin_top')) || 0;
    this.el.style.marginTop = `${margin}px`;
  }
}
