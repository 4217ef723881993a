import { Dropdown } from 'primereact/dropdown';
import { useCallback, useEffect, useMemo, useRef, useState, type UIEvent } from 'react';
import { modelLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import {
  columnJobs,
  gridCell,
  gridColumns,
  indexGrid,
  rowValuesText,
  summarizeColumn,
  summaryText,
  visibleRows,
  type GridAxis,
  type GridRow,
} from '../run/caseGrid';
import type { RunJob } from '../run/runJob';
import { GridCell } from './GridCell';
import './caseGrid.css';

/** Kept in step with `.caseGridRow` in caseGrid.css: rows are placed by arithmetic, not measured. */
export const GRID_ROW_PX = 132;
const OVERSCAN = 6;
const NO_SAMPLES: readonly RunJob[] = [];

const AXES: ReadonlyArray<{ label: string; value: GridAxis }> = [
  { label: 'Rows × models', value: 'models' },
  { label: 'Rows × variants', value: 'variants' },
];

interface Props {
  results: RunJob[];
  /** Labels of the variants the results may name. */
  variants: ReadonlyArray<{ id: string; label: string }>;
  providers: ProviderDto[];
  /** Opens the expand dialog for the cell of that variant, model and row. */
  onExpand: (variantId: string, key: string, rowId?: string) => void;
}

/** The results of a run over test-case rows: one row per test case, one column per model or variant. */
export default function CaseGrid({ results, variants, providers, onExpand }: Props) {
  // Indexed once per new result list; cells whose jobs did not change keep their lists.
  const [indexed, setIndexed] = useState(() => ({ results, index: indexGrid(results) }));
  let index = indexed.index;
  if (indexed.results !== results) {
    index = indexGrid(results, indexed.index);
    setIndexed({ results, index });
  }

  const [axis, setAxis] = useState<GridAxis>('models');
  const [chosen, setChosen] = useState<{ variant?: string; model?: string }>({});
  const fixedList = axis === 'models' ? index.variants : index.models;
  const wanted = axis === 'models' ? chosen.variant : chosen.model;
  const fixed = wanted !== undefined && fixedList.includes(wanted) ? wanted : (fixedList[0] ?? '');
  const columns = gridColumns(index, axis);

  const variantLabel = useCallback(
    (id: string) => variants.find((v) => v.id === id)?.label ?? (id || 'Prompt'),
    [variants],
  );
  const columnLabel = (c: string) => (axis === 'models' ? modelLabel(c, providers) : variantLabel(c));
  const fixedOptions = fixedList.map((id) => ({
    value: id,
    label: axis === 'models' ? variantLabel(id) : modelLabel(id, providers),
  }));

  // A column's summary is worked out again only when one of its results changed.
  const [summaryOf] = useState(() => new WeakMap<readonly RunJob[], string>());
  const summaries = useMemo(
    () =>
      columns.map((c) => {
        const jobs = columnJobs(index, axis, fixed, c);
        let text = summaryOf.get(jobs);
        if (text === undefined) {
          text = summaryText(summarizeColumn([jobs]));
          summaryOf.set(jobs, text);
        }
        return text;
      }),
    [index, axis, fixed, columns, summaryOf],
  );

  const scroller = useRef<HTMLDivElement>(null);
  const [first, setFirst] = useState(0);
  const [viewHeight, setViewHeight] = useState(800);
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const watch = new ResizeObserver(() => setViewHeight(el.clientHeight));
    watch.observe(el);
    return () => watch.disconnect();
  }, []);
  const { start, end } = visibleRows(first, viewHeight, GRID_ROW_PX, index.rows.length, OVERSCAN);
  // Scrolling renders again only when rows outside the rendered ones come into view.
  const onScroll = (e: UIEvent<HTMLDivElement>) => {
    const top = Math.floor(e.currentTarget.scrollTop / GRID_ROW_PX);
    const bottom = Math.min(index.rows.length, top + Math.ceil(viewHeight / GRID_ROW_PX));
    if (top < start || bottom > end) setFirst(top);
  };

  const template = { gridTemplateColumns: `12rem repeat(${columns.length}, 18rem)` };
  const cellOpen = useCallback(
    (cell: { variantId: string; key: string; rowId: string }) => onExpand(cell.variantId, cell.key, cell.rowId),
    [onExpand],
  );

  return (
    <div className="caseGrid">
      <div className="caseGridBar">
        <div className="caseGridAxis" role="group" aria-label="Grid layout">
          {AXES.map((a) => (
            <button
              key={a.value}
              type="button"
              className="actionButton"
              aria-pressed={axis === a.value}
              onClick={() => setAxis(a.value)}
            >
              {a.label}
            </button>
          ))}
        </div>
        <label htmlFor="grid-fixed">{axis === 'models' ? 'Variant' : 'Model'}</label>
        <Dropdown
          inputId="grid-fixed"
          value={fixed}
          options={fixedOptions}
          onChange={(e) =>
            setChosen((c) => (axis === 'models' ? { ...c, variant: e.value } : { ...c, model: e.value }))
          }
        />
      </div>
      <div
        ref={scroller}
        className="caseGridScroll"
        role="table"
        aria-label="Results by test case"
        aria-rowcount={index.rows.length + 1}
        onScroll={onScroll}
      >
        <div className="caseGridHead" role="row" aria-rowindex={1} style={template}>
          <div className="caseGridCorner" role="columnheader">
            Row ↓ / {axis === 'models' ? 'Model' : 'Variant'} →
          </div>
          {columns.map((c, i) => (
            <div key={c} className="caseGridColHead" role="columnheader" title={axis === 'models' ? c : undefined}>
              <div className="caseGridColLabel">{columnLabel(c)}</div>
              <div className="caseGridSummary">{summaries[i] || 'No answers yet'}</div>
            </div>
          ))}
        </div>
        <div style={{ height: start * GRID_ROW_PX }} />
        {index.rows.slice(start, end).map((row, i) => (
          <div key={row.id} className="caseGridRow" role="row" aria-rowindex={start + i + 2} style={template}>
            <RowHead row={row} />
            {columns.map((c) => {
              const variantId = axis === 'models' ? fixed : c;
              const key = axis === 'models' ? c : fixed;
              return (
                <GridCell
                  key={c}
                  variantId={variantId}
                  modelKey={key}
                  rowId={row.id}
                  samples={index.cells.get(gridCell(axis, fixed, c, row.id)) ?? NO_SAMPLES}
                  providers={providers}
                  onOpen={cellOpen}
                />
              );
            })}
          </div>
        ))}
        <div style={{ height: (index.rows.length - end) * GRID_ROW_PX }} />
      </div>
    </div>
  );
}

function RowHead({ row }: { row: GridRow }) {
  const values = rowValuesText(row.values);
  return (
    <div className="caseGridRowHead" role="rowheader" title={values}>
      <b>Row {row.number}</b>
      <div className="caseGridRowValues">{values || '(no values)'}</div>
    </div>
  );
}
