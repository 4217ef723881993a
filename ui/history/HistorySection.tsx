import { InputText } from 'primereact/inputtext';
import { useState } from 'react';
import { loadKeep, parseKeep, saveKeep } from './retention';

/** Settings: how many runs the history keeps. */
export function HistorySection() {
  const [text, setText] = useState(() => String(loadKeep()));
  const commit = () => {
    const n = parseKeep(text);
    saveKeep(n);
    setText(String(n));
  };
  return (
    <section className="section">
      <h2 className="sectionTitle">Run history</h2>
      <p className="sectionHint">
        Every finished run is kept with its results. Older runs and their media files are deleted when a new run is
        recorded; 0 keeps none.
      </p>
      <div className="field">
        <label className="fieldLabel" htmlFor="history-keep">
          Keep the last N runs
        </label>
        <InputText
          id="history-keep"
          inputMode="numeric"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commit();
          }}
        />
      </div>
    </section>
  );
}
