import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { mergeProfiles, profileOfKey, uploadSlots, type UploadSlot } from '../lib/profiles';
import { readDownloadsBytes, readStoredPaths } from '../core/localFile';
import type { SavedModel } from '../lib/types';
import { errorText } from '../core/bridge';
import type { ShowToast } from '../core/toast';
import { ATTACHMENTS_FAILED, loadAttachments, MISSING_ATTACHMENTS } from './model/attachments';
import { detectPlaceholders, SCAN_AT_ONCE_CHARS, SCAN_PAUSE_MS, withDetectedNames } from '../run/placeholders';
import type { UploadFiles } from '../run/runJob';
import { applyStudioState, buildStudioState, type StudioState, type WorkspaceData } from '../run/studioState';
import { INITIAL_VARIANTS, snapshot, type VariantState } from '../run/variants';
import { CASES_UNREADABLE, casesFileOf, readCasesFile } from '../run/caseSaved';
import { EMPTY_TABLE, variantNames, withPlaceholderColumns } from '../run/testCases';
import { isJsonObject } from '../lib/types';

export const EMPTY_WORKSPACE: WorkspaceData = {
  selected: [],
  search: '',
  variants: INITIAL_VARIANTS,
  values: {},
  paramsText: '{}',
  attachmentPaths: {},
  cases: EMPTY_TABLE,
  inputSource: 'values',
  selectedRows: [],
  repeat: 1,
};

export function useWorkspace(saved: SavedModel[], toast: ShowToast) {
  const [data, setData] = useState<WorkspaceData>(EMPTY_WORKSPACE);
  const [uploadFiles, setUploadFiles] = useState<UploadFiles>({});

  // A long text is scanned once typing pauses, not on every key.
  const editor = data.variants.editor;
  const long = editor.length > SCAN_AT_ONCE_CHARS;
  const [paused, setPaused] = useState(editor);
  useEffect(() => {
    if (!long) return;
    const timer = setTimeout(() => setPaused(editor), SCAN_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [editor, long]);
  const scanned = long ? paused : editor;
  const names = useMemo(() => detectPlaceholders(scanned), [scanned]);
  const namesKey = names.join('\n');
  useEffect(() => {
    setData((d) => {
      const values = withDetectedNames(d.values, namesKey ? namesKey.split('\n') : []);
      return values === d.values ? d : { ...d, values };
    });
  }, [namesKey]);

  // The table's columns follow the placeholders of every variant; the active one is scanned
  // above, the others only when their list entries change.
  const otherTexts = data.variants.variants
    .filter((v) => v.id !== data.variants.activeId)
    .map((v) => v.text)
    .join('\u0000');
  const otherNames = useMemo(
    () => (otherTexts ? variantNames(otherTexts.split('\u0000'), detectPlaceholders) : []),
    [otherTexts],
  );
  const caseNames = useMemo(() => [...new Set([...names, ...otherNames])], [names, otherNames]);
  const cases = useMemo(() => withPlaceholderColumns(data.cases, caseNames), [data.cases, caseNames]);

  const slots: UploadSlot[] = useMemo(
    () => uploadSlots(mergeProfiles(data.selected.map((k) => profileOfKey(k, saved)))),
    [data.selected, saved],
  );
  const slotKey = slots.map((s) => s.fieldName).join(',');
  useEffect(() => {
    const live = new Set(slotKey.split(','));
    setUploadFiles((files) => {
      const stale = Object.keys(files).filter((f) => !live.has(f));
      if (!stale.length) return files;
      const next = { ...files };
      for (const f of stale) delete next[f];
      return next;
    });
  }, [slotKey]);

  const patch = useCallback((p: Partial<WorkspaceData>) => setData((d) => ({ ...d, ...p })), []);
  const setEditor = useCallback(
    (editor: string) => setData((d) => ({ ...d, variants: { ...d.variants, editor } })),
    [],
  );
  const updateVariants = useCallback(
    (fn: (v: VariantState) => VariantState) => setData((d) => ({ ...d, variants: fn(d.variants) })),
    [],
  );

  // Counts whole-table replacements (load, import, Reset), so the tab starts again at its first page.
  const [tableEpoch, setTableEpoch] = useState(0);
  const newTable = useCallback(() => setTableEpoch((n) => n + 1), []);
  const tableReads = useRef(0);
  /** Fills in the rows of a table kept in a file, unless another workspace was applied meanwhile. */
  const loadCasesFile = useCallback(
    (saved: unknown) => {
      const gen = ++tableReads.current;
      const ref = casesFileOf(saved);
      if (!ref) return;
      readCasesFile(ref, readDownloadsBytes)
        .then((table) => {
          if (tableReads.current === gen) setData((d) => ({ ...d, cases: table }));
        })
        .catch((e: unknown) => {
          if (tableReads.current === gen)
            toast({ severity: 'warn', summary: 'Test cases', detail: errorText(e) || CASES_UNREADABLE });
        });
    },
    [toast],
  );

  /** Restores a saved scenario's workspace; stored files are read afterwards without blocking. */
  const applyState = useCallback(
    (state: unknown) => {
      const next = applyStudioState(state, saved);
      setData(next);
      newTable();
      loadCasesFile(isJsonObject(state) ? state.testCases : undefined);
      setUploadFiles({});
      loadAttachments(next.attachmentPaths, readStoredPaths)
        .then(({ files, failed }) => {
          setUploadFiles(files);
          if (failed) toast({ severity: 'warn', summary: 'Attachments', detail: MISSING_ATTACHMENTS(failed) });
        })
        .catch((e: unknown) => {
          setUploadFiles({});
          toast({ severity: 'warn', summary: 'Attachments', detail: errorText(e) || ATTACHMENTS_FAILED });
        });
    },
    [saved, toast, loadCasesFile, newTable],
  );

  /** Throws when the parameters text is not JSON. Names typed since the last scan are in it too. */
  const buildState = useCallback((): StudioState => {
    const values = withDetectedNames(data.values, detectPlaceholders(data.variants.editor));
    return buildStudioState({ ...data, values }, snapshot(data.variants));
  }, [data]);

  return {
    data,
    setData,
    patch,
    setEditor,
    updateVariants,
    names,
    caseNames,
    cases,
    loadCasesFile,
    tableEpoch,
    newTable,
    slots,
    uploadFiles,
    setUploadFiles,
    applyState,
    buildState,
  };
}

export type Workspace = ReturnType<typeof useWorkspace>;
