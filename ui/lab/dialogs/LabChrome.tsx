// The conventions every lab dialog shares: badge header, error box, spinner.
import { Button } from 'primereact/button';
import { Dropdown } from 'primereact/dropdown';
import { InputTextarea } from 'primereact/inputtextarea';
import { ProgressSpinner } from 'primereact/progressspinner';
import type { ReactNode } from 'react';
import type { LabDialogProps } from './types';
import './lab.css';

/** Where the dialog's operation runs: the cloud service or a saved text model. */
export function RunWithPicker({ id, p, disabled }: { id: string; p: LabDialogProps; disabled?: boolean }) {
  return (
    <div className="labRunWith">
      <label htmlFor={id}>Run with</label>
      <Dropdown
        inputId={id}
        options={[...p.runWithOptions]}
        optionLabel="label"
        optionValue="value"
        value={p.runWith}
        disabled={disabled}
        onChange={(e) => p.onRunWith(e.value as string)}
      />
    </div>
  );
}

/** Adds every suggestion as a variant of its own, beside the editor's prompt. */
export function AddVariantsButton({ disabled, onClick }: { disabled?: boolean; onClick: () => void }) {
  return (
    <span title="Add each suggestion as a new prompt variant, so it runs side by side with the current one.">
      <Button label="Add as variants" icon="pi pi-clone" outlined disabled={disabled} onClick={onClick} />
    </span>
  );
}

export function LabHeader({ title, subtitle }: { title: string; subtitle?: string }) {
  return (
    <div className="labHeader">
      <span className="labBadge">✨ {title}</span>
      {subtitle && <span className="labSubtitle">{subtitle}</span>}
    </div>
  );
}

export function LabError({ message }: { message: string }) {
  return message ? (
    <div className="labErrorBox" role="alert">
      {message}
    </div>
  ) : null;
}

/** The buttons, and below them a 32-pixel spinner while a request runs. */
export function LabFooter({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    <div className="labFooter">
      <div className="labButtons">{children}</div>
      {busy && (
        <div className="labSpinner">
          <ProgressSpinner style={{ width: 32, height: 32 }} strokeWidth="4" />
        </div>
      )}
    </div>
  );
}

/** Modal, closed by a click beside it; widths in rem, at most 95 % of the window. */
export function labDialogStyle(widthRem: number) {
  return { width: `${widthRem}rem`, maxWidth: '95vw' };
}

/** Cancel, then either Discard and "Apply to editor" for a result, or the dialog's own generate button. */
export function ResultFooter(p: {
  busy: boolean;
  result: string;
  onCancel: () => void;
  onDiscard: () => void;
  onApply: (text: string) => void;
  onAddVariants: () => void;
  generate: ReactNode;
}) {
  return (
    <LabFooter busy={p.busy}>
      <Button label="Cancel" text severity="secondary" disabled={p.busy} onClick={p.onCancel} />
      {p.result ? (
        <>
          <Button label="Discard" outlined onClick={p.onDiscard} />
          <AddVariantsButton disabled={!p.result.trim()} onClick={p.onAddVariants} />
          <Button label="Apply to editor" onClick={() => p.onApply(p.result)} />
        </>
      ) : (
        p.generate
      )}
    </LabFooter>
  );
}

/** Under a shown proposal: drop it and return to the inputs, or apply it (not when blank). */
export function ProposalFooter(p: {
  busy: boolean;
  prompt: string;
  onDiscard: () => void;
  onApply: (text: string) => void;
  /** Adds every proposal, not only the shown one. */
  onAddVariants: () => void;
  canAddVariants: boolean;
  applyTooltip?: string;
}) {
  const apply = <Button label="Apply to editor" disabled={!p.prompt.trim()} onClick={() => p.onApply(p.prompt)} />;
  return (
    <LabFooter busy={p.busy}>
      <Button label="Discard & try again" text severity="secondary" onClick={p.onDiscard} />
      <AddVariantsButton disabled={!p.canAddVariants} onClick={p.onAddVariants} />
      {p.applyTooltip ? <span title={p.applyTooltip}>{apply}</span> : apply}
    </LabFooter>
  );
}

/** One of several generated prompts: a picker when there is more than one, the editable text, its rationale. */
export function ProposalView(p: {
  pickerId: string;
  pickerLabel: string;
  names: string[];
  shown: number;
  onShow: (index: number) => void;
  prompt: string;
  onEdit: (prompt: string) => void;
  rationale?: string;
}) {
  return (
    <>
      {p.names.length > 1 && (
        <div className="labField">
          <label htmlFor={p.pickerId}>{p.pickerLabel}</label>
          <Dropdown
            inputId={p.pickerId}
            value={p.shown}
            options={p.names.map((label, value) => ({ label, value }))}
            onChange={(e) => p.onShow(e.value as number)}
          />
        </div>
      )}
      <InputTextarea className="labMono" rows={14} value={p.prompt} onChange={(e) => p.onEdit(e.target.value)} />
      {p.rationale && (
        <p>
          <b>Why this works:</b> {p.rationale}
        </p>
      )}
    </>
  );
}
