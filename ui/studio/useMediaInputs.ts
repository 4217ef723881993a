import { readStoredPaths } from '../core/localFile';
import { dialogFilterFor } from '../lib/fileTypes';
import type { UploadSlot } from '../lib/profiles';
import { errorText, invoke } from '../core/bridge';
import type { ShowToast } from '../core/toast';
import type { Workspace } from './useWorkspace';

export function useMediaInputs(ws: Workspace, toast: ShowToast) {
  const setPath = (field: string, value: string | string[] | undefined) =>
    ws.setData((d) => {
      const attachmentPaths = { ...d.attachmentPaths };
      if (value === undefined) delete attachmentPaths[field];
      else attachmentPaths[field] = value;
      return { ...d, attachmentPaths };
    });
  const setFiles = (field: string, value: Awaited<ReturnType<typeof readStoredPaths>> | undefined) =>
    ws.setUploadFiles((f) => {
      const next = { ...f };
      if (value === undefined) delete next[field];
      else next[field] = value;
      return next;
    });

  const choose = async (slot: UploadSlot) => {
    try {
      const filter = dialogFilterFor(slot.accept);
      const picked = await invoke('plugin:dialog|open', {
        multiple: !!slot.multiple,
        directory: false,
        ...(filter ? { filters: [filter] } : {}),
      });
      if (picked === null || picked === undefined) return;
      if (Array.isArray(picked) && picked.length === 0) {
        setPath(slot.fieldName, undefined);
        setFiles(slot.fieldName, undefined);
        return;
      }
      const paths = Array.isArray(picked) && picked.length === 1 && !slot.multiple ? picked[0] : picked;
      // Read before storing: a file that cannot be read must leave the slot's old path and file in place.
      const files = await readStoredPaths(paths);
      setPath(slot.fieldName, paths);
      setFiles(slot.fieldName, files);
    } catch (e) {
      toast({ severity: 'error', summary: 'Files', detail: errorText(e) });
    }
  };

  const clear = (slot: UploadSlot) => {
    setPath(slot.fieldName, undefined);
    setFiles(slot.fieldName, undefined);
  };

  return { choose, clear };
}
