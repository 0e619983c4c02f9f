// The brand artwork as SVG, drawn once here and rendered to PNG by the build: the mark (a K on a
// navy tile) and the word "Keldra" in monoline strokes, so that no font is needed to draw it.

const NAVY = '#0f172a';
const AMBER = '#f59e0b';
const WHITE = '#f8fafc';

/** The mark on a 256 × 256 tile. */
const MARK = `
  <rect width="256" height="256" rx="56" fill="${NAVY}"/>
  <g fill="none" stroke-linecap="round" stroke-linejoin="round" stroke-width="30">
    <path d="M92 62V194" stroke="${WHITE}"/>
    <path d="M172 62L104 136" stroke="${AMBER}"/>
    <path d="M128 112L176 194" stroke="${AMBER}"/>
  </g>`;

// Stroke centre lines on a 410 × 100 box: cap height 7..93, x-height 37..93, stroke 14.
const WORD = `
  <g fill="none" stroke-width="14" stroke-linecap="round" stroke-linejoin="round">
    <path d="M7 7V93M69 7L11 66M32 44L69 93"/>
    <path d="M97 65H153A28 28 0 1 0 146.4 83"/>
    <path d="M181 7V93"/>
    <circle cx="237" cy="65" r="28"/><path d="M265 7V93"/>
    <path d="M293 93V62Q293 37 323 37"/>
    <circle cx="375" cy="65" r="28"/><path d="M403 37V93"/>
  </g>`;

function svg(width: number, height: number, body: string): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">${body}</svg>`;
}

export interface Artwork {
  /** Path under which the page refers to the image. */
  file: string;
  svg: string;
  /** Width of the rendered PNG in pixels. */
  width: number;
}

export const ARTWORK: readonly Artwork[] = [
  { file: 'branding/marchio-av.png', svg: svg(256, 256, MARK), width: 256 },
  { file: 'branding/favicon.png', svg: svg(256, 256, MARK), width: 64 },
  {
    file: 'branding/logo-orizzontale.png',
    svg: svg(
      820,
      240,
      `<g transform="translate(20 20) scale(0.78125)">${MARK}</g>` +
        `<g transform="translate(270 60) scale(1.2)" stroke="${NAVY}">${WORD}</g>`,
    ),
    width: 820,
  },
  {
    file: 'branding/logo-verticale.png',
    svg: svg(
      440,
      440,
      `<g transform="translate(110 20) scale(0.859375)">${MARK}</g>` +
        `<g transform="translate(40 300) scale(0.878)" stroke="${NAVY}">${WORD}</g>`,
    ),
    width: 440,
  },
];
