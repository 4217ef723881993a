import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { useState } from 'react';
import { useReturnFocus } from '../core/dialogKeys';

interface Props {
  onImport: (text: string) => void;
  onClose: () => void;
}

/** Cells copied from a spreadsheet arrive as tab-separated text, headers in the first line. */
export function PasteDialog({ onImport, onClose }: Props) {
  useReturnFocus();
  const [text, setText] = useState('');
  return (
    <Dialog
      visible
      header="Paste a table"
      style={{ width: '40rem', maxWidth: '95vw' }}
      onHide={onClose}
      footer={
        <>
          <Button label="Cancel" text severity="secondary" onClick={onClose} />
          <Button label="Import table" icon="pi pi-check" disabled={!text.trim()} onClick={() => onImport(text)} />
        </>
      }
    >
      <p className="tabHint">Copy cells from a spreadsheet with the headers in the first row, then paste them here.</p>
      <textarea
        className="p-inputtext pasteArea"
        aria-label="Pasted table"
        value={text}
        autoFocus
        onChange={(e) => setText(e.target.value)}
      />
    </Dialog>
  );
}
