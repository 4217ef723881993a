import { InputSwitch } from 'primereact/inputswitch';
import { saveStreamReplies, useStreamReplies } from '../../core/streamReplies';

/** Settings: how the studio's runs show their replies. */
export function RunsSection() {
  const stream = useStreamReplies();
  return (
    <section className="section">
      <h2 className="sectionTitle">Runs</h2>
      <p className="sectionHint">
        Text models can answer piece by piece, so a cell shows the reply as it is written. Media models always answer
        whole.
      </p>
      <div className="field">
        <label className="fieldLabel" htmlFor="stream-replies">
          Stream replies
        </label>
        <InputSwitch inputId="stream-replies" checked={stream} onChange={(e) => saveStreamReplies(Boolean(e.value))} />
      </div>
    </section>
  );
}
