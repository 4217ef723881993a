import { Button } from 'primereact/button';
import { InputText } from 'primereact/inputtext';
import { memo, useState } from 'react';
import type { CaseRow, CaseTable } from '../run/testCases';
import type { CaseActions } from './useCases';
import { PasteDialog } from './PasteDialog';
import './cases.css';

/** Rows on one page; a page of inputs stays quick to render whatever the table's size. */
export const PAGE_ROWS = 50;

export const pageText = (from: number, to: number, total: number) =>
  `Rows ${from.toLocaleString('en-US')}–${to.toLocaleString('en-US')} of ${total.toLocaleString('en-US')}`;

interface Props {
  table: CaseTable;
  /** Placeholders of the variants; their columns cannot be removed while the prompts use them. */
  names: readonly string[];
  selected: readonly string[];
  actions: CaseActions;
}

export function CasesTab({ table, names, selected, actions }: Props) {
  const [page, setPage] = useState(0);
  const [column, setColumn] = useState('');
  const pages = Math.max(1, Math.ceil(table.rows.length / PAGE_ROWS));
  const at = Math.min(page, pages - 1);
  const first = at * PAGE_ROWS;
  const shown = table.rows.slice(first, first + PAGE_ROWS);
  const checked = new Set(selected);
  const placeholders = new Set(names);
  const allChecked = table.rows.length > 0 && table.rows.every((r) => checked.has(r.id));

  const addColumn = () => {
    if (actions.newColumn(column)) setColumn('');
  };

  return (
    <div className="casesTab">
      <div className="casesBar">
        <Button
          label="Add row"
          icon="pi pi-plus"
          size="small"
          onClick={() => {
            actions.add();
            setPage(Math.floor(table.rows.length / PAGE_ROWS));
          }}
        />
        <Button label="Import" icon="pi pi-upload" size="small" outlined onClick={() => void actions.importPicked()} />
        <Button label="Paste" icon="pi pi-clipboard" size="small" outlined onClick={() => actions.setPasteOpen(true)} />
        <Button
          label="Export CSV"
          icon="pi pi-download"
          size="small"
          outlined
          disabled={!table.columns.length}
          onClick={() => void actions.exportCsv()}
        />
        {table.rows.length > PAGE_ROWS && (
          <span className="casesPager">
            <Button
              icon="pi pi-angle-left"
              size="small"
              text
              aria-label="Previous page"
              disabled={at === 0}
              onClick={() => setPage(at - 1)}
            />
            <span>{pageText(first + 1, first + shown.length, table.rows.length)}</span>
            <Button
              icon="pi pi-angle-right"
              size="small"
              text
              aria-label="Next page"
              disabled={at >= pages - 1}
              onClick={() => setPage(at + 1)}
            />
          </span>
        )}
        <span className="casesAddColumn">
          <InputText
            aria-label="New column name"
            placeholder="e.g. expected"
            value={column}
            onChange={(e) => setColumn(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') addColumn();
            }}
          />
          <Button label="Add column" size="small" text onClick={addColumn} />
        </span>
      </div>
      {actions.report && (
        <div className="casesReport" role="status">
          <div>
            {actions.report.map((line) => (
              <p key={line}>{line}</p>
            ))}
          </div>
          <button type="button" className="iconBtn" aria-label="Dismiss the report" onClick={actions.dismissReport}>
            <i aria-hidden="true" className="pi pi-times" />
          </button>
        </div>
      )}
      {table.columns.length === 0 ? (
        <p className="tabEmpty">
          No columns yet. Add <code>{'{{name}}'}</code> tokens in the Prompt tab, add a column, or import a table.
        </p>
      ) : (
        <div className="casesScroll">
          <table className="casesTable">
            <thead>
              <tr>
                <th>
                  <input
                    type="checkbox"
                    aria-label="Select all rows"
                    checked={allChecked}
                    disabled={!table.rows.length}
                    onChange={(e) => actions.selectAll(e.target.checked)}
                  />
                </th>
                <th>#</th>
                {table.columns.map((c) => (
                  <th key={c}>
                    {c}
                    {!placeholders.has(c) && (
                      <button
                        type="button"
                        className="iconBtn"
                        aria-label={`Remove column ${c}`}
                        title="Remove this column"
                        onClick={() => actions.dropColumn(c)}
                      >
                        <i aria-hidden="true" className="pi pi-times" />
                      </button>
                    )}
                  </th>
                ))}
                <th />
              </tr>
            </thead>
            <tbody>
              {shown.map((row, i) => (
                <CaseRowView
                  key={row.id}
                  row={row}
                  n={first + i + 1}
                  columns={table.columns}
                  checked={checked.has(row.id)}
                  onToggle={actions.toggleRow}
                  onEdit={actions.edit}
                  onDuplicate={actions.duplicate}
                  onDelete={actions.remove}
                />
              ))}
            </tbody>
          </table>
          {!table.rows.length && <p className="tabEmpty">No rows yet. Add a row or import a table.</p>}
        </div>
      )}
      {actions.pasteOpen && <PasteDialog onImport={actions.importPaste} onClose={() => actions.setPasteOpen(false)} />}
    </div>
  );
}

interface RowProps {
  row: CaseRow;
  n: number;
  columns: string[];
  checked: boolean;
  onToggle: (id: string, on: boolean) => void;
  onEdit: (id: string, column: string, value: string) => void;
  onDuplicate: (id: string) => void;
  onDelete: (id: string) => void;
}

/** Rows whose cells did not change skip the render when one cell is typed into. */
const CaseRowView = memo(function CaseRowView({
  row,
  n,
  columns,
  checked,
  onToggle,
  onEdit,
  onDuplicate,
  onDelete,
}: RowProps) {
  return (
    <tr>
      <td>
        <input
          type="checkbox"
          aria-label={`Select row ${n}`}
          checked={checked}
          onChange={(e) => onToggle(row.id, e.target.checked)}
        />
      </td>
      <td className="caseNum">{n}</td>
      {columns.map((c) => (
        <td key={c}>
          <textarea
            className="caseCell"
            rows={1}
            aria-label={`${c} of row ${n}`}
            value={row.values[c] ?? ''}
            onChange={(e) => onEdit(row.id, c, e.target.value)}
          />
        </td>
      ))}
      <td className="caseActions">
        <button
          type="button"
          className="iconBtn"
          title="Duplicate"
          aria-label="Duplicate"
          onClick={() => onDuplicate(row.id)}
        >
          <i aria-hidden="true" className="pi pi-copy" />
        </button>
        <button type="button" className="iconBtn" title="Delete" aria-label="Delete" onClick={() => onDelete(row.id)}>
          <i aria-hidden="true" className="pi pi-trash" />
        </button>
      </td>
    </tr>
  );
});
