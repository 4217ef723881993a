import { InputText } from 'primereact/inputtext';
import { useState } from 'react';
import { keepEntry, loadKeep, saveKeep } from './retention';

/** Settings: how many runs the history keeps. */
export function HistorySection() {
  const [kept, setKept] = useState(loadKeep);
  const [text, setText] = useState(() => String(kept));
  const [error, setError] = useState('');
  const commit = () => {
    const entry = keepEntry(text, kept);
    setError(entry.error ?? '');
    if (entry.error) return;
    saveKeep(entry.value);
    setKept(entry.value);
    setText(String(entry.value));
  };
  return (
    <section className="section">
      <h2 className="sectionTitle">Run history</h2>
      <p className="sectionHint">
        Every finished or stopped run is kept with its results. Older runs and their media files are deleted when a new
        run is recorded; 0 keeps none.
      </p>
      <div className="field">
        <label className="fieldLabel" htmlFor="history-keep">
          Keep the last N runs
        </label>
        <InputText
          id="history-keep"
          inputMode="numeric"
          value={text}
          invalid={!!error}
          aria-invalid={!!error}
          aria-describedby={error ? 'history-keep-error' : undefined}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commit();
          }}
        />
        {error && (
          <small id="history-keep-error" className="historyKeepError" role="alert">
            {error}
          </small>
        )}
      </div>
    </section>
  );
}
