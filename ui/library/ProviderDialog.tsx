import { Button } from 'primereact/button';
import { Checkbox } from 'primereact/checkbox';
import { Dialog } from 'primereact/dialog';
import { Dropdown } from 'primereact/dropdown';
import { InputText } from 'primereact/inputtext';
import { Password } from 'primereact/password';
import { useRef, useState } from 'react';
import type { ProviderDto, ProviderKindOption } from '../lib/types';
import { errorText, invoke } from '../core/bridge';
import { submitOnEnter, useReturnFocus } from '../core/dialogKeys';
import { useToast } from '../core/toast';
import { takesBaseUrl } from './library';
import { limitTexts, parseLimits } from './providerLimits';

interface Props {
  /** The provider being edited, or null when adding. */
  editing: ProviderDto | null;
  kinds: ProviderKindOption[];
  onClose: () => void;
  onSaved: () => void;
}

export default function ProviderDialog({ editing, kinds, onClose, onSaved }: Props) {
  const toast = useToast();
  useReturnFocus();
  const [name, setName] = useState(editing ? editing.name : (kinds[0]?.label ?? 'OpenAI'));
  const [kind, setKind] = useState(editing ? editing.provider_kind || 'openai' : (kinds[0]?.id ?? 'openai'));
  const [apiKey, setApiKey] = useState('');
  const [baseUrl, setBaseUrl] = useState(editing?.base_url ?? '');
  const customBase = takesBaseUrl(kind);
  const [clearKey, setClearKey] = useState(false);
  const [limits, setLimits] = useState(() => limitTexts(editing));
  const [saving, setSaving] = useState(false);
  // A second click lands before the disabled button renders; the ref turns it away at once.
  const inFlight = useRef(false);

  const changeKind = (id: string) => {
    setKind(id);
    if (!editing) setName(kinds.find((k) => k.id === id)?.label ?? id);
  };

  const save = async () => {
    if (!name.trim()) return toast({ severity: 'warn', summary: 'Provider', detail: 'Name is required.' });
    if (!kind) return toast({ severity: 'warn', summary: 'Provider', detail: 'Select a provider.' });
    const parsed = parseLimits(limits.parallel, limits.attempts);
    if ('error' in parsed) return toast({ severity: 'warn', summary: 'Provider', detail: parsed.error });
    if (inFlight.current) return;
    inFlight.current = true;
    setSaving(true);
    try {
      await invoke('providers_upsert', {
        input: {
          id: editing?.id ?? null,
          name: name.trim(),
          providerKind: kind,
          apiKey: apiKey.trim() ? apiKey.trim() : null,
          clearApiKey: clearKey,
          baseUrl: customBase ? baseUrl.trim() : null,
          ...parsed,
        },
      });
    } catch (e) {
      inFlight.current = false;
      setSaving(false);
      return toast({ severity: 'error', summary: 'Provider', detail: errorText(e) });
    }
    onSaved();
    toast({ severity: 'success', summary: 'Provider', detail: 'Saved.' });
  };

  const footer = (
    <div>
      <Button label="Cancel" text severity="secondary" onClick={onClose} />
      <Button label="Save" icon="pi pi-check" loading={saving} onClick={() => void save()} />
    </div>
  );

  return (
    <Dialog
      visible
      header={editing ? 'Edit provider' : 'Add provider'}
      style={{ width: '520px', maxWidth: '95vw' }}
      footer={footer}
      onHide={onClose}
    >
      <div onKeyDown={submitOnEnter(() => void save())}>
        <div className="formField">
          <label htmlFor="provider-kind">Provider</label>
          <Dropdown
            inputId="provider-kind"
            options={kinds}
            optionLabel="label"
            optionValue="id"
            value={kind}
            placeholder="Select provider"
            onChange={(e) => changeKind(e.value as string)}
          />
          <small className="formHint">Same integrations as lumora-router (fixed API endpoints per provider).</small>
        </div>
        <div className="formField">
          <label htmlFor="provider-name">Display name</label>
          <InputText
            id="provider-name"
            value={name}
            placeholder="Usually matches the provider name"
            onChange={(e) => setName(e.target.value)}
          />
        </div>
        {customBase && (
          <div className="formField">
            <label htmlFor="provider-base-url">Base URL</label>
            <InputText
              id="provider-base-url"
              value={baseUrl}
              placeholder="http://127.0.0.1:8080/v1"
              onChange={(e) => setBaseUrl(e.target.value)}
            />
            <small className="formHint">
              The server's OpenAI-compatible API root: models are listed from /models, chats sent to /chat/completions.
            </small>
          </div>
        )}
        <div className="formField">
          <label htmlFor="provider-key">
            {customBase ? 'API key (optional, encrypted in local database)' : 'API key (encrypted in local database)'}
          </label>
          <Password
            inputId="provider-key"
            value={apiKey}
            feedback={false}
            autoComplete="off"
            onChange={(e) => setApiKey(e.target.value)}
          />
        </div>
        <div className="formField">
          <label htmlFor="provider-parallel">Max parallel requests</label>
          <InputText
            id="provider-parallel"
            inputMode="numeric"
            value={limits.parallel}
            onChange={(e) => setLimits((l) => ({ ...l, parallel: e.target.value }))}
          />
        </div>
        <div className="formField">
          <label htmlFor="provider-attempts">Max attempts</label>
          <InputText
            id="provider-attempts"
            inputMode="numeric"
            value={limits.attempts}
            onChange={(e) => setLimits((l) => ({ ...l, attempts: e.target.value }))}
          />
          <small className="formHint">Calls at once to this account, and tries per call when it is busy.</small>
        </div>
        {editing && (
          <div className="formCheck">
            <Checkbox inputId="provider-clear" checked={clearKey} onChange={(e) => setClearKey(!!e.checked)} />
            <label htmlFor="provider-clear">Remove stored API key</label>
          </div>
        )}
      </div>
    </Dialog>
  );
}
