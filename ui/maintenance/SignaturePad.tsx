import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { useTranslate } from '../core/lang';

/** The drawing surface in pixels; it is shown at 3:1 at any width. */
export const PAD_WIDTH = 600;
export const PAD_HEIGHT = 200;

interface SignaturePadProps {
  label: string;
  /** The whole drawing as a PNG data URL after each stroke, null once cleared. */
  onChange: (png: string | null) => void;
  disabled?: boolean;
}

function blank(canvas: HTMLCanvasElement | null) {
  const ctx = canvas?.getContext('2d');
  if (!ctx) return null;
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, PAD_WIDTH, PAD_HEIGHT);
  ctx.strokeStyle = '#111';
  ctx.fillStyle = '#111';
  ctx.lineWidth = 2.5;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  return ctx;
}

/** A pointer position on the surface, whatever size the pad is shown at. */
export function padPoint(
  clientX: number,
  clientY: number,
  box: { left: number; top: number; width: number; height: number },
): [number, number] {
  const x = ((clientX - box.left) * PAD_WIDTH) / (box.width || PAD_WIDTH);
  const y = ((clientY - box.top) * PAD_HEIGHT) / (box.height || PAD_HEIGHT);
  return [x, y];
}

/** A signature drawn with the mouse, a finger or a pen. */
export function SignaturePad({ label, onChange, disabled }: SignaturePadProps) {
  const t = useTranslate();
  const canvas = useRef<HTMLCanvasElement>(null);
  const last = useRef<[number, number] | null>(null);
  const [empty, setEmpty] = useState(true);

  // The surface starts white, so that the PNG has no transparent background.
  useEffect(() => {
    blank(canvas.current);
  }, []);

  const at = (e: PointerEvent<HTMLCanvasElement>) =>
    padPoint(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect());

  const down = (e: PointerEvent<HTMLCanvasElement>) => {
    if (disabled) return;
    const ctx = e.currentTarget.getContext('2d');
    if (!ctx) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const [x, y] = at(e);
    ctx.beginPath();
    ctx.arc(x, y, ctx.lineWidth / 2, 0, Math.PI * 2);
    ctx.fill();
    last.current = [x, y];
    setEmpty(false);
  };

  const move = (e: PointerEvent<HTMLCanvasElement>) => {
    const from = last.current;
    const ctx = e.currentTarget.getContext('2d');
    if (!from || !ctx) return;
    const to = at(e);
    ctx.beginPath();
    ctx.moveTo(from[0], from[1]);
    ctx.lineTo(to[0], to[1]);
    ctx.stroke();
    last.current = to;
  };

  const up = (e: PointerEvent<HTMLCanvasElement>) => {
    if (!last.current) return;
    last.current = null;
    onChange(e.currentTarget.toDataURL('image/png'));
  };

  return (
    <div className="signature">
      <div className="field__label">{label}</div>
      <canvas
        ref={canvas}
        className="signature__pad"
        width={PAD_WIDTH}
        height={PAD_HEIGHT}
        role="img"
        aria-label={label}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={up}
      />
      <button
        type="button"
        className="btn"
        disabled={empty || disabled}
        onClick={() => {
          blank(canvas.current);
          setEmpty(true);
          onChange(null);
        }}
      >
        {t('Cancella')}
      </button>
    </div>
  );
}
