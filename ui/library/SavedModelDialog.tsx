import { Button } from 'primereact/button';
import { Checkbox } from 'primereact/checkbox';
import { Dialog } from 'primereact/dialog';
import { Dropdown } from 'primereact/dropdown';
import { InputText } from 'primereact/inputtext';
import { useRef, useState } from 'react';
import { modelKey } from '../lib/modelKey';
import { MODALITY_OPTIONS } from '../lib/profiles';
import type { ProviderDto, SavedModel } from '../lib/types';
import { errorText, invoke } from '../core/bridge';
import { submitOnEnter, useReturnFocus } from '../core/dialogKeys';
import { useToast } from '../core/toast';
import { displayNameFor, pickerOptions } from './library';
import { catalogPriceFields, pricesToSave, type PriceFields } from './prices';
import { priceField } from '../run/costs';
import './prices.css';
import { useCatalog } from './useCatalog';

interface Props {
  /** The saved model being edited, or null when adding. */
  editing: SavedModel | null;
  providers: ProviderDto[];
  onClose: () => void;
  /** Called after a successful save with the old and new model keys of an edit. */
  onSaved: (rename?: { from: string; to: string }) => void;
}

export default function SavedModelDialog({ editing, providers, onClose, onSaved }: Props) {
  const toast = useToast();
  useReturnFocus();
  const [providerId, setProviderId] = useState<string | null>(editing?.providerId ?? providers[0]?.id ?? null);
  const [modelId, setModelId] = useState<string | null>(editing?.modelId ?? null);
  const [modality, setModality] = useState(editing?.modality ?? 'text');
  const [refImage, setRefImage] = useState(editing?.referenceImage ?? false);
  const [refAudio, setRefAudio] = useState(editing?.referenceAudio ?? false);
  const [files, setFiles] = useState(editing?.acceptsFileAttachments ?? false);
  const [prices, setPrices] = useState<PriceFields>({
    input: priceField(editing?.inputPricePerMTok),
    output: priceField(editing?.outputPricePerMTok),
  });
  const [priceError, setPriceError] = useState('');
  const [saving, setSaving] = useState(false);
  // A second click lands before the disabled button renders; the ref turns it away at once.
  const inFlight = useRef(false);
  const catalog = useCatalog(providerId);
  const options = pickerOptions(catalog.rows, modelId, editing ?? undefined);

  const save = async () => {
    const area = editing ? 'Edit model' : 'Add model';
    if (!providerId) return toast({ severity: 'warn', summary: 'Add model', detail: 'Select a provider.' });
    if (!modelId)
      return toast({ severity: 'warn', summary: 'Add model', detail: 'Select a model from the catalog list.' });
    const priced = pricesToSave(prices);
    if ('error' in priced) {
      setPriceError(priced.error);
      return toast({ severity: 'warn', summary: area, detail: priced.error });
    }
    const input = {
      ...priced,
      providerId,
      modelId,
      displayName: displayNameFor(catalog.rows, modelId),
      modality,
      referenceImage: (modality === 'image' || modality === 'video') && refImage,
      referenceAudio: modality === 'audio_music' && refAudio,
      acceptsFileAttachments: files,
    };
    if (inFlight.current) return;
    inFlight.current = true;
    setSaving(true);
    try {
      if (editing) await invoke('saved_models_update', { input: { id: editing.id, ...input } });
      else await invoke('saved_models_add', { input });
    } catch (e) {
      inFlight.current = false;
      setSaving(false);
      return toast({ severity: 'error', summary: area, detail: errorText(e) });
    }
    const from = editing ? modelKey(editing.providerId, editing.modelId) : '';
    const to = modelKey(providerId, modelId);
    onSaved(editing && from !== to ? { from, to } : undefined);
    toast({ severity: 'success', summary: 'Models', detail: editing ? 'Model updated.' : 'Model saved to your list.' });
  };

  const footer = (
    <div>
      <Button label="Cancel" text severity="secondary" onClick={onClose} />
      <Button
        label={editing ? 'Save changes' : 'Save'}
        icon="pi pi-check"
        loading={saving}
        onClick={() => void save()}
      />
    </div>
  );

  return (
    <Dialog
      visible
      header={editing ? 'Edit model' : 'Add model to list'}
      style={{ width: '520px', maxWidth: '95vw' }}
      footer={footer}
      onHide={onClose}
    >
      <div onKeyDown={submitOnEnter(() => void save())}>
        <div className="formField">
          <label htmlFor="model-provider">Provider</label>
          <Dropdown
            inputId="model-provider"
            options={providers}
            optionLabel="name"
            optionValue="id"
            value={providerId}
            placeholder="Select provider"
            onChange={(e) => {
              setProviderId(e.value as string);
              setModelId(null);
            }}
          />
        </div>
        <div className="formField">
          <label htmlFor="model-picker">Model (search)</label>
          {catalog.loading && <small className="formHint">Loading catalog…</small>}
          <Dropdown
            inputId="model-picker"
            options={options}
            value={modelId}
            filter
            filterBy="label,value"
            virtualScrollerOptions={options.length > 100 ? { itemSize: 38 } : undefined}
            showClear
            placeholder="Type to search models"
            disabled={!providerId || catalog.loading}
            onChange={(e) => {
              const id = (e.value as string | undefined) ?? null;
              setModelId(id);
              const published = catalogPriceFields(catalog.rows, id);
              if (published) setPrices(published);
            }}
          />
          {catalog.error && (
            <div className="catalogError" role="alert">
              <b>Couldn&apos;t load models from this provider</b>
              <div>{catalog.error}</div>
            </div>
          )}
        </div>
        <div className="formRow">
          {(
            [
              ['input', 'model-price-in', 'Input price (USD / 1M tokens)'],
              ['output', 'model-price-out', 'Output price (USD / 1M tokens)'],
            ] as const
          ).map(([side, id, label]) => (
            <div className="formField" key={side}>
              <label htmlFor={id}>{label}</label>
              <InputText
                id={id}
                inputMode="decimal"
                placeholder="unknown"
                value={prices[side]}
                invalid={!!priceError}
                aria-describedby={priceError ? 'model-price-error' : undefined}
                onChange={(e) => {
                  setPriceError('');
                  setPrices((f) => ({ ...f, [side]: e.target.value }));
                }}
              />
            </div>
          ))}
        </div>
        {priceError && (
          <small id="model-price-error" className="formError" role="alert">
            {priceError}
          </small>
        )}
        <div className="formField">
          <label htmlFor="model-modality">Output type</label>
          <Dropdown
            inputId="model-modality"
            options={[...MODALITY_OPTIONS]}
            value={modality}
            onChange={(e) => {
              setModality(e.value as string);
              setRefImage(false);
              setRefAudio(false);
            }}
          />
        </div>
        {(modality === 'image' || modality === 'video') && (
          <div className="formCheck">
            <Checkbox inputId="model-ref-image" checked={refImage} onChange={(e) => setRefImage(!!e.checked)} />
            <label htmlFor="model-ref-image">Uses reference image (image-to-image / video frame)</label>
          </div>
        )}
        {modality === 'audio_music' && (
          <div className="formCheck">
            <Checkbox inputId="model-ref-audio" checked={refAudio} onChange={(e) => setRefAudio(!!e.checked)} />
            <label htmlFor="model-ref-audio">Uses reference audio clip</label>
          </div>
        )}
        <div className="formCheck">
          <Checkbox inputId="model-files" checked={files} onChange={(e) => setFiles(!!e.checked)} />
          <label htmlFor="model-files">Model accepts file attachments</label>
        </div>
      </div>
    </Dialog>
  );
}
