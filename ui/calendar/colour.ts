// Text on a calendar's colour: white where it reads, dark navy on light colours (yellow, green…),
// so that every chip keeps the contrast small text needs.

function channel(hex: string): number {
  const c = Number.parseInt(hex, 16) / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/** Relative luminance of "#rrggbb" or "#rgb"; null for anything else. */
export function luminance(colour: string): number | null {
  let hex = colour.trim().replace(/^#/, '');
  if (/^[0-9a-f]{3}$/i.test(hex)) hex = [...hex].map((c) => c + c).join('');
  if (!/^[0-9a-f]{6}$/i.test(hex)) return null;
  return (
    0.2126 * channel(hex.slice(0, 2)) +
    0.7152 * channel(hex.slice(2, 4)) +
    0.0722 * channel(hex.slice(4, 6))
  );
}

const NAVY = '#0f172a';

/** White when it reaches 4.5:1 on the colour, else dark navy. */
export function textOn(colour: string): string {
  const l = luminance(colour);
  if (l === null) return '#ffffff';
  return 1.05 / (l + 0.05) >= 4.5 ? '#ffffff' : NAVY;
}
