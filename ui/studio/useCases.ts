import { useCallback, useMemo, useRef, useState } from 'react';
import { errorText, invoke } from '../core/bridge';
import { savedToDetail, saveBytesAsDownload } from '../core/saveFile';
import type { ShowToast } from '../core/toast';
import { fileNameOfPath } from '../lib/fileTypes';
import {
  importedDetail,
  importFile,
  matchLines,
  matchReport,
  tableCsv,
  tableOfPaste,
  type Imported,
} from '../run/caseImport';
import type { WorkspaceData } from '../run/studioState';
import {
  addColumn,
  addRow,
  deleteRows,
  duplicateRow,
  editCell,
  liveSelection,
  removeColumn,
  restoreColumn,
  restoreRows,
  type CaseTable,
} from '../run/testCases';

export const TABLE_FILTER = { name: 'Tables', extensions: ['csv', 'tsv', 'txt', 'xlsx', 'jsonl', 'ndjson'] };
export const rowDeleted = (n: number) => `Row ${n} deleted.`;
export const columnRemoved = (name: string) => `Column “${name}” removed.`;
export const exportedRows = (n: number) => `Exported ${n.toLocaleString('en-US')} row${n === 1 ? '' : 's'} as CSV.`;
export const EXPORT_NAME = 'test-cases.csv';

interface Host {
  /** The table as shown: its own columns and the placeholders'. */
  shown: CaseTable;
  /** Placeholders of every variant. */
  names: readonly string[];
  setData: (fn: (d: WorkspaceData) => WorkspaceData) => void;
  /** Says the whole table was replaced. */
  newTable: () => void;
}

/** The "Test cases" tab's actions; the table itself lives in the workspace. */
export function useCases({ shown, names, setData, newTable }: Host, toast: ShowToast) {
  /** The last import's match report, shown in the tab until the next one. */
  const [report, setReport] = useState<string[] | null>(null);
  const [pasteOpen, setPasteOpen] = useState(false);
  const latest = useRef(shown);
  latest.current = shown;

  const setCases = useCallback(
    (fn: (t: CaseTable) => CaseTable | { error: string }) =>
      setData((d) => {
        const next = fn(d.cases);
        if ('error' in next) {
          // Reported outside the updater so a strict-mode double call toasts once.
          queueMicrotask(() => toast({ severity: 'warn', summary: 'Test cases', detail: next.error }));
          return d;
        }
        return next === d.cases ? d : { ...d, cases: next };
      }),
    [setData, toast],
  );

  const add = useCallback(() => setCases(addRow), [setCases]);
  const duplicate = useCallback((id: string) => setCases((t) => duplicateRow(t, id)), [setCases]);
  const edit = useCallback(
    (id: string, column: string, value: string) => setCases((t) => editCell(t, id, column, value)),
    [setCases],
  );

  const remove = useCallback(
    (id: string) => {
      const index = latest.current.rows.findIndex((r) => r.id === id);
      if (index < 0) return;
      const { removed } = deleteRows(latest.current, new Set([id]));
      setData((d) => ({
        ...d,
        cases: deleteRows(d.cases, new Set([id])).table,
        selectedRows: d.selectedRows.filter((s) => s !== id),
      }));
      toast({
        severity: 'info',
        summary: 'Test cases',
        detail: rowDeleted(index + 1),
        action: { label: 'Undo', run: () => setData((d) => ({ ...d, cases: restoreRows(d.cases, removed) })) },
      });
    },
    [setData, toast],
  );

  const newColumn = useCallback(
    (name: string) => {
      const next = addColumn(latest.current, name);
      if ('error' in next) {
        toast({ severity: 'warn', summary: 'Test cases', detail: next.error });
        return false;
      }
      setData((d) => {
        const out = addColumn(d.cases, name);
        return 'error' in out ? d : { ...d, cases: out };
      });
      return true;
    },
    [setData, toast],
  );

  const dropColumn = useCallback(
    (name: string) => {
      const { removed } = removeColumn(latest.current, name);
      setData((d) => ({ ...d, cases: removeColumn(d.cases, name).table }));
      toast({
        severity: 'info',
        summary: 'Test cases',
        detail: columnRemoved(name),
        action: { label: 'Undo', run: () => setData((d) => ({ ...d, cases: restoreColumn(d.cases, removed) })) },
      });
    },
    [setData, toast],
  );

  const toggleRow = useCallback(
    (id: string, on: boolean) =>
      setData((d) => {
        const has = d.selectedRows.includes(id);
        if (has === on) return d;
        return { ...d, selectedRows: on ? [...d.selectedRows, id] : d.selectedRows.filter((s) => s !== id) };
      }),
    [setData],
  );

  const selectAll = useCallback(
    (on: boolean) => setData((d) => ({ ...d, selectedRows: on ? d.cases.rows.map((r) => r.id) : [] })),
    [setData],
  );

  /** An import replaces the table and the checked rows; its toast's Undo puts both back. */
  const take = useCallback(
    (out: Imported) => {
      if ('error' in out) return toast({ severity: 'error', summary: 'Test cases', detail: out.error });
      let before: { cases: CaseTable; selectedRows: string[] } | null = null;
      setData((d) => {
        before ??= { cases: d.cases, selectedRows: d.selectedRows };
        return { ...d, cases: out.table, selectedRows: [] };
      });
      newTable();
      setReport(matchLines(matchReport(out.table.columns, names)));
      toast({
        severity: 'success',
        summary: 'Test cases',
        detail: importedDetail(out.table.rows.length),
        action: {
          label: 'Undo',
          run: () => {
            const b = before;
            if (!b) return;
            setData((d) => ({ ...d, cases: b.cases, selectedRows: liveSelection(b.cases, b.selectedRows) }));
            setReport(null);
          },
        },
      });
    },
    [names, setData, toast, newTable],
  );

  const importPicked = useCallback(async () => {
    try {
      const picked = await invoke('plugin:dialog|open', { multiple: false, directory: false, filters: [TABLE_FILTER] });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      const t0 = performance.now();
      const bytes = await invoke('read_file_bytes', { path });
      const t1 = performance.now();
      const out = await importFile(fileNameOfPath(path), bytes);
      // Named spans the import benchmark reads; they cost nothing worth counting.
      performance.measure('cases:read', { start: t0, end: t1 });
      performance.measure('cases:parse', { start: t1, end: performance.now() });
      take(out);
    } catch (e) {
      toast({ severity: 'error', summary: 'Test cases', detail: errorText(e) });
    }
  }, [take, toast]);

  const importPaste = useCallback(
    (text: string) => {
      const out = tableOfPaste(text);
      take(out);
      if (!('error' in out)) setPasteOpen(false);
    },
    [take],
  );

  const exportCsv = useCallback(async () => {
    const table = latest.current;
    try {
      const saved = await saveBytesAsDownload(EXPORT_NAME, tableCsv(table), 'text/csv;charset=utf-8');
      toast({ severity: 'success', summary: 'Test cases', detail: exportedRows(table.rows.length) });
      if (saved.path) toast({ severity: 'info', summary: 'Test cases', detail: savedToDetail(saved.path) });
    } catch (e) {
      toast({ severity: 'error', summary: 'Test cases', detail: errorText(e) });
    }
  }, [toast]);

  // One object while nothing in it changes, so the memoized editor tabs skip unrelated renders.
  return useMemo(
    () => ({
      report,
      dismissReport: () => setReport(null),
      pasteOpen,
      setPasteOpen,
      add,
      duplicate,
      edit,
      remove,
      newColumn,
      dropColumn,
      toggleRow,
      selectAll,
      importPicked,
      importPaste,
      exportCsv,
    }),
    [
      report,
      pasteOpen,
      add,
      duplicate,
      edit,
      remove,
      newColumn,
      dropColumn,
      toggleRow,
      selectAll,
      importPicked,
      importPaste,
      exportCsv,
    ],
  );
}

export type CaseActions = ReturnType<typeof useCases>;
