import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { Dropdown } from 'primereact/dropdown';
import { InputText } from 'primereact/inputtext';
import { InputTextarea } from 'primereact/inputtextarea';
import { useState } from 'react';
import { modelLabel } from '../../lib/modelKey';
import {
  COMPOSE_EMPTY,
  COMPOSE_FAILED,
  composeProposals,
  composeReady,
  composeRequest,
  composeTargetsLine,
  OUTPUT_FORMATS,
  type OutputFormat,
  type Proposal,
} from '../model/compose';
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

export function ComposeDialog(p: LabDialogProps) {
  const [task, setTask] = useState('');
  const [tone, setTone] = useState('');
  const [format, setFormat] = useState<OutputFormat>('text');
  const [proposals, setProposals] = useState<Proposal[]>([]);
  const [shown, setShown] = useState(0);
  const lab = useLabRun(p, COMPOSE_FAILED);
  const labels = p.selectedKeys.map((k) => modelLabel(k, p.providers));
  const targets = composeTargetsLine(labels);
  const current = proposals[shown];

  const close = () => {
    setTask('');
    setTone('');
    setFormat('text');
    setProposals([]);
    setShown(0);
    lab.clear();
    p.onClose();
  };

  const generate = () => {
    setProposals([]);
    setShown(0);
    void lab.start(
      composeRequest({ task, tone, format, targetLabels: labels }),
      (result) => {
        const found = composeProposals(result, p.selectedKeys[0]);
        setProposals(found);
        return found.length ? null : COMPOSE_EMPTY;
      },
      close,
    );
  };

  const editShown = (prompt: string) =>
    setProposals((list) => list.map((x, i) => (i === shown ? { ...x, prompt } : x)));

  const footer = current ? (
    <ProposalFooter
      busy={lab.busy}
      prompt={current.prompt}
      onDiscard={() => setProposals([])}
      onApply={(text) => {
        p.onApply(text);
        close();
      }}
      canAddVariants={proposals.some((x) => x.prompt.trim())}
      onAddVariants={() => {
        p.onAddVariants(proposals.filter((x) => x.prompt.trim()).map((x) => ({ label: x.modelCode, text: x.prompt })));
        close();
      }}
    />
  ) : (
    <LabFooter busy={lab.busy}>
      <Button label="Cancel" text severity="secondary" disabled={lab.busy} onClick={close} />
      <Button
        label={lab.busy ? 'Generating…' : '✨ Generate prompt'}
        icon="pi pi-sparkles"
        disabled={!composeReady(task, p.selectedKeys.length, lab.busy)}
        onClick={generate}
      />
    </LabFooter>
  );

  return (
    <Dialog
      visible={p.visible}
      modal
      dismissableMask
      header={<LabHeader title="Compose with AI" />}
      style={labDialogStyle(54)}
      footer={footer}
      onHide={close}
    >
      {current ? (
        <ProposalView
          pickerId="lab-compose-variant"
          pickerLabel="Variant for"
          names={proposals.map((x) => x.modelCode)}
          shown={shown}
          onShow={setShown}
          prompt={current.prompt}
          onEdit={editShown}
          rationale={current.rationale}
        />
      ) : (
        <>
          <RunWithPicker id="lab-compose-run-with" p={p} disabled={lab.busy} />
          <div className="labField">
            <label htmlFor="lab-compose-task">Describe the task</label>
            <InputTextarea
              id="lab-compose-task"
              rows={5}
              autoResize
              value={task}
              placeholder="e.g. Summarise a news article into 3 bullet points, with citations."
              onChange={(e) => setTask(e.target.value)}
            />
          </div>
          <div className="labColumns">
            <div className="labField">
              <label htmlFor="lab-compose-tone">Tone (optional)</label>
              <InputText
                id="lab-compose-tone"
                value={tone}
                placeholder="e.g. neutral, casual, technical…"
                onChange={(e) => setTone(e.target.value)}
              />
            </div>
            <div className="labField">
              <label htmlFor="lab-compose-format">Output format</label>
              <Dropdown
                inputId="lab-compose-format"
                value={format}
                options={[...OUTPUT_FORMATS]}
                optionLabel="label"
                optionValue="value"
                onChange={(e) => setFormat(e.value as OutputFormat)}
              />
            </div>
          </div>
          {targets.warning ? (
            <p className="labWarning">{targets.text}</p>
          ) : (
            <p>
              Will generate one variant for each of: <code>{targets.text}</code>
            </p>
          )}
          <LabError message={lab.error} />
        </>
      )}
    </Dialog>
  );
}
