import { cellPreview } from '../run/display';
import './results.css';

interface Props {
  text: string;
  /** Stop ended the call: the text stays, marked as cut short. */
  stopped?: boolean;
  /** In a matrix cell: the first lines only. */
  inCell?: boolean;
}

/** A reply as far as it streamed: still arriving, or kept after Stop. */
export function StreamText({ text, stopped, inCell }: Props) {
  const body = inCell ? (
    <div className="cellText streamText">{cellPreview(text)}</div>
  ) : (
    <pre className="jobText streamText">{text}</pre>
  );
  if (!stopped) return body;
  return (
    <>
      {body}
      <div className="streamStopped">Stopped</div>
    </>
  );
}
