import { VBoxModel, VBoxView } from '@jupyter-widgets/controls';

import { moduleDefaults } from './version';

// ------------------------------------------------------------------ data grid

export class TbnGridModel extends VBoxModel {
  defaults(): any {
    return {
      ...super.defaults(),
      ...moduleDefaults,
      _model_name: 'TbnGridModel',
      _view_name: 'TbnGridView'
    };
  }
}

// The mark the kernel puts on the heading of the index column; the grid marks the
// index cells itself.
const INDEX_HEADING = 'tabulon-grid-index';
const INDEX_CELL = 'first-idx-col';
// An index cell drawn here where the grid left it out.
const KEPT = 'tabulon-grid-kept-index';
// How far the index is shifted to stay in view, read by the style sheet.
const SHIFT = '--tabulon-grid-index-shift';

/**
 * The box around a data grid of the exploration views, which keeps the row index
 * in view as the table scrolls sideways, as on the data page.
 *
 * The grid places every row and cell absolutely in a viewport that scrolls under a
 * heading row of its own, so the index cannot stick by the style sheet alone: at
 * every sideways scroll the box measures how far the index column has gone past the
 * left edge, and the style sheet moves its cells and its heading back by as much,
 * over the columns that pass under them. The grid also leaves out the cells of the
 * columns far outside the viewport, the index among them once the table has
 * scrolled a viewport's width: the box puts an index cell, drawn by the grid's own
 * formatter, into every row drawn without one (a click on it is a click on the row).
 * The grid's own code is left as it is: the box reads the grid object that the
 * grid's widget view keeps (`slick_grid`) and uses the grid's public calls.
 */
export class TbnGridView extends VBoxView {
  private observer: MutationObserver | null = null;
  private inner: any = null;
  private watched: any = null;
  private columns: any[] | null = null;
  private indexAt = -1;

  render(): void {
    super.render();
    // A scroll event does not bubble: it is taken on its way down to the viewport.
    this.el.addEventListener(
      'scroll',
      (event: Event) => {
        if (event.target instanceof HTMLElement && this.isViewport(event.target)) {
          this.pin();
        }
      },
      { capture: true, passive: true }
    );
    // A click on an index cell drawn here reaches the grid as a click on the row's
    // cell beside it (the grid knows only its own cells), so that it selects the row.
    this.el.addEventListener(
      'click',
      (event: MouseEvent) => {
        const kept = (event.target as Element | null)?.closest?.(`.${KEPT}`);
        const row = kept?.parentElement;
        if (!kept || !row) {
          return;
        }
        const edge = kept.getBoundingClientRect().right;
        const own = Array.from(row.children).filter(c => c !== kept);
        const beside = own.find(c => c.getBoundingClientRect().left >= edge - 1) ?? own[0];
        if (!beside) {
          return;
        }
        event.stopPropagation();
        beside.dispatchEvent(new MouseEvent('click', event));
      },
      { capture: true }
    );
    // Rows drawn or cells left out: every row gets its index cell before the page is
    // painted. The headings made anew (a column moved, the grid redrawn): measured
    // again.
    this.observer = new MutationObserver((records: MutationRecord[]) => {
      if (records.some(r => !(r.target as Element).closest?.('.grid-canvas'))) {
        this.pin();
      }
      this.keepIndex();
    });
    this.observer.observe(this.el, { childList: true, subtree: true });
    void Promise.all(this.children_views?.views ?? []).then(views => {
      this.inner = views[0] ?? null;
      this.keepIndex();
    });
  }

  remove(): any {
    this.observer?.disconnect();
    this.observer = null;
    return super.remove();
  }

  // The grid's own viewport (a filter's list of values is a grid of its own).
  private isViewport(el: HTMLElement): boolean {
    return (
      el.classList.contains('slick-viewport') &&
      !!el.parentElement?.classList.contains('q-grid')
    );
  }

  private viewport(): HTMLElement | undefined {
    return Array.from(
      this.el.querySelectorAll<HTMLElement>('.slick-viewport')
    ).find(el => this.isViewport(el));
  }

  private pin(): void {
    const viewport = this.viewport();
    if (!viewport) {
      return;
    }
    // Where the index column starts in the table: at 0 unless the user moved it.
    let start = 0;
    const heading = viewport.parentElement?.querySelector<HTMLElement>(
      `.slick-header .${INDEX_HEADING}`
    );
    const first = heading?.parentElement?.firstElementChild as HTMLElement | null;
    if (heading && first) {
      start = heading.offsetLeft - first.offsetLeft;
    }
    const shift = Math.max(0, viewport.scrollLeft - start);
    this.el.style.setProperty(SHIFT, `${shift}px`);
  }

  private keepIndex(): void {
    // The grid object of the widget inside (made anew when the table is redrawn).
    const grid = this.inner?.slick_grid;
    const canvas = this.viewport()?.querySelector(':scope > .grid-canvas');
    if (!grid || !canvas) {
      return;
    }
    if (this.watched !== grid) {
      this.watched = grid;
      grid.onSelectedRowsChanged.subscribe(() => this.keepIndex());
    }
    const columns: any[] = grid.getColumns();
    if (columns !== this.columns) {
      // Looked up again only when the grid's columns changed (moved, redrawn).
      this.columns = columns;
      this.indexAt = columns.findIndex(c =>
        String(c.cssClass ?? '').split(' ').includes(INDEX_CELL)
      );
    }
    const at = this.indexAt;
    if (at < 0) {
      return;
    }
    const column = columns[at];
    const selected = new Set<number>(grid.getSelectedRows());
    for (const row of Array.from(canvas.children) as HTMLElement[]) {
      const cells = row.querySelectorAll<HTMLElement>(`:scope > .l${at}`);
      const kept = row.querySelector<HTMLElement>(`:scope > .${KEPT}`);
      if (kept && cells.length > 1) {
        kept.remove(); // the grid draws the index again itself
        continue;
      }
      if (!kept && cells.length) {
        continue;
      }
      const own = Array.from(row.children).find(c => !c.classList.contains(KEPT));
      const place = own ? grid.getCellFromEvent({ target: own }) : null;
      if (!place) {
        continue;
      }
      if (kept) {
        kept.classList.toggle('selected', selected.has(place.row));
        continue;
      }
      const item = grid.getDataItem(place.row);
      if (!item) {
        continue;
      }
      const value = item[column.field];
      const cell = document.createElement('div');
      cell.className = `slick-cell l${at} r${at} ${column.cssClass ?? ''} ${KEPT}`;
      cell.classList.toggle('selected', selected.has(place.row));
      cell.innerHTML = column.formatter
        ? column.formatter(place.row, at, value, column, item)
        : escapeText(value);
      // At the start of the row: the grid finds its own cells from the end.
      row.insertBefore(cell, row.firstChild);
    }
  }
}

function escapeText(value: unknown): string {
  const div = document.createElement('div');
  div.textContent = value === null || value === undefined ? '' : String(value);
  return div.innerHTML;
}
