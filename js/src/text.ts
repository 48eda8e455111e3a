import {
  DOMWidgetModel,
  DOMWidgetView,
  WidgetModel
} from '@jupyter-widgets/base';

import { MODULE_NAME, MODULE_VERSION } from './version';

const moduleDefaults = {
  _model_module: MODULE_NAME,
  _model_module_version: MODULE_VERSION,
  _view_module: MODULE_NAME,
  _view_module_version: MODULE_VERSION
};

export class TbnTextModel extends DOMWidgetModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnTextModel',
      _view_name: 'TbnTextView',
      value: '',
      placeholder: '',
      focus_after_init: false,
      _did_focus_after_init: false
    };
  }
}

/**
 * Takes the keyboard focus once per model, after the first view is shown,
 * and records that in the model so that later views do not take it again.
 */
export function focusOnceAfterInit(
  view: DOMWidgetView,
  model: WidgetModel,
  target: () => HTMLElement | null
): void {
  if (!model.get('focus_after_init') || model.get('_did_focus_after_init')) {
    return;
  }
  void view.displayed.then(() => {
    // The element is in the page once the output area attached it; wait a
    // frame so that the notebook has finished moving its own focus.
    requestAnimationFrame(() => {
      const el = target();
      if (!el) {
        return;
      }
      el.focus();
      if ('_did_focus_after_init' in model.attributes) {
        model.set('_did_focus_after_init', true);
        model.save_changes();
      }
    });
  });
}

/**
 * A one-line text input. Every edit goes back to `value`; Enter sends
 * {"type": "on_press_enter", "value": <the input's text>}.
 */
export class TbnTextView extends DOMWidgetView {
  input: HTMLInputElement;

  render(): void {
    super.render();
    this.input = document.createElement('input');
    this.input.type = 'text';
    this.input.classList.add('widget-input', 'tabulon-text-input');
    this.input.spellcheck = false;
    this.el.appendChild(this.input);

    this.input.addEventListener('input', () => {
      this.model.set('value', this.input.value, { updated_view: this });
      this.touch();
    });
    this.input.addEventListener('keydown', (event: KeyboardEvent) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        // The text goes with the Enter: an update of the value is held back
        // while the kernel has not answered the previous one, a message is not.
        this.send({ type: 'on_press_enter', value: this.input.value });
      }
    });

    this.listenTo(this.model, 'change:value', this.updateValue);
    this.listenTo(this.model, 'change:placeholder', this.updatePlaceholder);
    this.updateValue();
    this.updatePlaceholder();
    focusOnceAfterInit(this, this.model, () => this.input);
  }

  private updateValue(model?: any, value?: any, options?: any): void {
    if (options && options.updated_view === this) {
      return;
    }
    const text = this.model.get('value') ?? '';
    if (this.input.value !== text) {
      this.input.value = text;
    }
  }

  private updatePlaceholder(): void {
    this.input.placeholder = this.model.get('placeholder') ?? '';
  }
}
