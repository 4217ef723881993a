import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { InputText } from 'primereact/inputtext';
import { InputTextarea } from 'primereact/inputtextarea';
import { useState } from 'react';
import {
  addRow,
  addTooltip,
  describedCount,
  describedLine,
  EMPTY_ROW,
  generateLabel,
  MAX_VARIATIONS,
  removeRow,
  removeTooltip,
  VARIATIONS_EMPTY,
  VARIATIONS_FAILED,
  variationsAnswer,
  variationsReady,
  variationsRequest,
  type Variant,
  type VariationRow,
} from '../model/variations';
import {
  labDialogStyle,
  LabError,
  LabFooter,
  LabHeader,
  ProposalFooter,
  ProposalView,
  RunWithPicker,
} from './LabChrome';
import type { LabDialogProps } from './types';
import { useLabRun } from './useLabRun';

const APPLY_TOOLTIP =
  "Replace the editor's prompt with this variant. Use the existing Save controls afterwards to keep it as a new prompt or a new version.";

export function VariationsDialog(p: LabDialogProps) {
  const [rows, setRows] = useState<VariationRow[]>([{ ...EMPTY_ROW }]);
  const [variants, setVariants] = useState<Variant[]>([]);
  const [shown, setShown] = useState(0);
  const lab = useLabRun(p, VARIATIONS_FAILED);
  const current = variants[shown];
  const blankEditor = p.editorText.trim() === '';

  const close = () => {
    setRows([{ ...EMPTY_ROW }]);
    setVariants([]);
    setShown(0);
    lab.clear();
    p.onClose();
  };

  const generate = () => {
    setVariants([]);
    setShown(0);
    void lab.start(
      variationsRequest(p.editorText, rows, p.selectedKeys),
      (result) => {
        const found = variationsAnswer(result);
        setVariants(found);
        return found.length ? null : VARIATIONS_EMPTY;
      },
      close,
    );
  };

  const editRow = (i: number, change: Partial<VariationRow>) =>
    setRows((list) => list.map((r, j) => (j === i ? { ...r, ...change } : r)));
  const editShown = (prompt: string) => setVariants((list) => list.map((v, i) => (i === shown ? { ...v, prompt } : v)));

  const footer = current ? (
    <ProposalFooter
      busy={lab.busy}
      prompt={current.prompt}
      onDiscard={() => setVariants([])}
      onApply={(text) => {
        p.onApply(text);
        close();
      }}
      canAddVariants={variants.some((x) => x.prompt.trim())}
      onAddVariants={() => {
        p.onAddVariants(variants.filter((x) => x.prompt.trim()).map((x) => ({ label: x.name, text: x.prompt })));
        close();
      }}
      applyTooltip={APPLY_TOOLTIP}
    />
  ) : (
    <LabFooter busy={lab.busy}>
      <Button label="Cancel" text severity="secondary" disabled={lab.busy} onClick={close} />
      <Button
        label={lab.busy ? 'Generating…' : generateLabel(describedCount(rows))}
        disabled={!variationsReady(p.editorText, rows, lab.busy)}
        onClick={generate}
      />
    </LabFooter>
  );

  return (
    <Dialog
      visible={p.visible}
      modal
      dismissableMask
      header={<LabHeader title="Generate Variations" />}
      style={labDialogStyle(54)}
      footer={footer}
      onHide={close}
    >
      {current ? (
        <ProposalView
          pickerId="lab-variations-variant"
          pickerLabel="Variant"
          names={variants.map((x) => x.name)}
          shown={shown}
          onShow={setShown}
          prompt={current.prompt}
          onEdit={editShown}
          rationale={current.rationale}
        />
      ) : (
        <>
          <RunWithPicker id="lab-variations-run-with" p={p} disabled={lab.busy} />
          <p className="labHint">
            Produce one to five rewritten variants of this prompt. Give each a short name and describe how it should
            differ, e.g. <i>more scientific tone</i>, <i>add a friendly greeting</i> or <i>shorter and casual</i>.
          </p>
          {blankEditor && (
            <p className="labWarning">
              Type a base prompt in the editor first — variations rewrite an existing prompt.
            </p>
          )}
          {rows.map((r, i) => (
            <div className="labRow" key={i}>
              <InputText
                value={r.name}
                placeholder="Variant name (e.g. scientific)"
                onChange={(e) => editRow(i, { name: e.target.value })}
              />
              <InputTextarea
                rows={2}
                value={r.instruction}
                placeholder="How should this variant differ from the base prompt?"
                onChange={(e) => editRow(i, { instruction: e.target.value })}
              />
              <span title={removeTooltip(rows)}>
                <Button
                  icon="pi pi-times"
                  text
                  severity="secondary"
                  aria-label={removeTooltip(rows)}
                  disabled={rows.length <= 1}
                  onClick={() => setRows((list) => removeRow(list, i))}
                />
              </span>
            </div>
          ))}
          <div className="labRowBar">
            <span title={addTooltip(rows)}>
              <Button
                label="Add variation"
                icon="pi pi-plus"
                outlined
                disabled={rows.length >= MAX_VARIATIONS}
                onClick={() => setRows(addRow)}
              />
            </span>
            <span className="labDescribed">{describedLine(rows)}</span>
          </div>
          <LabError message={lab.error} />
        </>
      )}
    </Dialog>
  );
}
