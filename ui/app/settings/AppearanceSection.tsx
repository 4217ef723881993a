import { ColorPicker } from 'primereact/colorpicker';
import { useEffect, useState } from 'react';
import {
  ACCENT_PRESETS,
  DEFAULT_APPEARANCE,
  effectiveTheme,
  type AppearancePrefs,
  type ThemeMode,
} from '../../core/appearance';
import { InputSwitch } from 'primereact/inputswitch';
import { onSystemSchemeChange, readAppearance, saveAppearance, systemPrefersDark } from '../applyAppearance';
import { OS } from '../../core/platform';
import { saveSystemTitleBar, useSystemTitleBar } from '../../core/titleBar';

const MODES: Array<[ThemeMode, string]> = [
  ['dark', 'Dark'],
  ['light', 'Light'],
  ['system', 'System'],
];

export function AppearanceSection() {
  const [prefs, setPrefs] = useState<AppearancePrefs>(readAppearance);
  const [systemDark, setSystemDark] = useState(systemPrefersDark);
  useEffect(() => onSystemSchemeChange(() => setSystemDark(systemPrefersDark())), []);

  const save = (next: AppearancePrefs) => {
    setPrefs(next);
    saveAppearance(next);
  };
  const effective = effectiveTheme(prefs.mode, systemDark);
  const systemTitleBar = useSystemTitleBar();

  return (
    <section className="section">
      <h2 className="sectionTitle">Appearance</h2>
      <p className="sectionHint">These preferences are saved on this device and applied when you open the app again.</p>
      <div className="field">
        <div className="fieldLabel">Theme</div>
        <div role="radiogroup" aria-label="Theme mode" className="themeToggle">
          {MODES.map(([mode, label]) => (
            <button
              key={mode}
              type="button"
              role="radio"
              aria-checked={prefs.mode === mode}
              className={prefs.mode === mode ? 'themeToggleBtn themeToggleBtnActive' : 'themeToggleBtn'}
              onClick={() => save({ ...prefs, mode })}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="sectionHint">
          Effective now: <b>{effective === 'dark' ? 'Dark' : 'Light'}</b>
          {prefs.mode === 'system' && ' (follows system)'}
        </div>
      </div>
      <div className="field">
        <div className="fieldLabel">Accent color</div>
        <div className="accentRow">
          <ColorPicker
            format="hex"
            value={prefs.accent.slice(1)}
            onChange={(e) => {
              const raw = typeof e.value === 'string' ? e.value : '';
              const hex = raw.startsWith('#') ? raw : '#' + raw;
              if (/^#[0-9a-fA-F]{6}$/.test(hex)) save({ ...prefs, accent: hex.toLowerCase() });
            }}
          />
          <span className="accentHex">{prefs.accent}</span>
        </div>
        <div role="group" aria-label="Accent presets" className="presetRow">
          {ACCENT_PRESETS.map((c) => (
            <button
              key={c}
              type="button"
              className="presetSwatch"
              title={c}
              aria-label={`Use accent ${c}`}
              style={{ background: c }}
              onClick={() => save({ ...prefs, accent: c })}
            />
          ))}
        </div>
      </div>
      {OS === 'linux' && (
        <div className="field">
          <label className="fieldLabel" htmlFor="system-title-bar">
            Use the system title bar
          </label>
          <InputSwitch
            inputId="system-title-bar"
            checked={systemTitleBar}
            onChange={(e) => saveSystemTitleBar(Boolean(e.value))}
          />
        </div>
      )}
      <button type="button" className="actionButton" onClick={() => save({ ...DEFAULT_APPEARANCE })}>
        <i aria-hidden="true" className="pi pi-refresh" /> Reset appearance
      </button>
    </section>
  );
}
