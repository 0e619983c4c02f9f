import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { inline, parseMarkdown, type Block, type Run } from './markdown';
import { Markdown } from './Markdown';
import { MarkdownField } from './MarkdownField';

/** A run: plain, "b" bold, "i" italic, "bi" both. */
function r(text: string, style: '' | 'b' | 'i' | 'bi' = ''): Run {
  return { text, bold: style.includes('b'), italic: style.includes('i') };
}

describe('inline marks', () => {
  it.each<[string, Run[]]>([
    ['semplice', [r('semplice')]],
    ['**a *b* c**', [r('a ', 'b'), r('b', 'bi'), r(' c', 'b')]],
    ['_x_ e *y*', [r('x', 'i'), r(' e '), r('y', 'i')]],
    ['**aperto senza fine', [r('aperto senza fine', 'b')]],
    ['a***b***c', [r('a'), r('b', 'bi'), r('c')]],
    ['****', []],
    ['nome_file_2', [r('nome'), r('file', 'i'), r('2')]],
  ])('%j', (text, runs) => {
    expect(inline(text)).toEqual(runs);
  });
});

describe('blocks', () => {
  it.each<[string, string, Block[]]>([
    [
      'lines of one paragraph, an empty line between paragraphs',
      'uno\n  due  \n\ntre',
      [
        { kind: 'paragraph', lines: [[r('uno')], [r('due')]] },
        { kind: 'paragraph', lines: [[r('tre')]] },
      ],
    ],
    [
      'headings of three levels; four hashes are text',
      '# Uno\n## Due\n### **Tre**\n#### Quattro\n#senza',
      [
        { kind: 'heading', level: 1, content: [r('Uno')] },
        { kind: 'heading', level: 2, content: [r('Due')] },
        { kind: 'heading', level: 3, content: [r('Tre', 'b')] },
        { kind: 'paragraph', lines: [[r('#### Quattro')], [r('#senza')]] },
      ],
    ],
    [
      'a list after a paragraph line, ended by the next plain line',
      'Ricambi:\n- filtro\n* *cinghia*\ntotale',
      [
        { kind: 'paragraph', lines: [[r('Ricambi:')]] },
        { kind: 'list', items: [[r('filtro')], [r('cinghia', 'i')]] },
        { kind: 'paragraph', lines: [[r('totale')]] },
      ],
    ],
    [
      'a pipe table: the separator skipped, a paragraph line ends it',
      '| Pezzo | Qtà |\n|:---|---:|\n| **filtro** | 2 |\n|cinghia|1\nfine',
      [
        {
          kind: 'table',
          head: [[r('Pezzo')], [r('Qtà')]],
          rows: [
            [[r('filtro', 'b')], [r('2')]],
            [[r('cinghia')], [r('1')]],
          ],
        },
        { kind: 'paragraph', lines: [[r('fine')]] },
      ],
    ],
    [
      'a table line ends a pending list; an empty cell stays',
      '- voce\n| a || c |',
      [
        { kind: 'list', items: [[r('voce')]] },
        { kind: 'table', head: [[r('a')], [], [r('c')]], rows: [] },
      ],
    ],
    ['blank text', '  \n\n ', []],
  ])('%s', (_, text, blocks) => {
    expect(parseMarkdown(text)).toEqual(blocks);
  });
});

it('draws markup typed in a note as plain text', () => {
  const { container } = render(
    <Markdown
      text={'<img src=x onerror="alert(1)">\n**<b>grassetto</b>**\n| <script>x</script> |'}
    />,
  );
  expect(container.querySelector('img, b, script')).toBeNull();
  expect(container.querySelector('strong')).toHaveTextContent('<b>grassetto</b>');
  expect(container.querySelector('td, th')).toHaveTextContent('<script>x</script>');
  expect(container.querySelector('p')!.innerHTML).toBe(
    '&lt;img src=x onerror="alert(1)"&gt;<br><strong>&lt;b&gt;grassetto&lt;/b&gt;</strong>',
  );
});

it('switches between editing and a bounded preview; a blank text previews as "Nessun testo."', () => {
  function Note() {
    const [text, setText] = useState('');
    return <MarkdownField value={text} onChange={setText} rows={5} id="note" />;
  }
  render(<Note />);
  expect(screen.getByRole('textbox')).toHaveAttribute('rows', '5');
  fireEvent.click(screen.getByText('Anteprima'));
  expect(screen.getByText('Nessun testo.')).toBeInTheDocument();
  expect(screen.getByTestId('markdown-preview')).toHaveStyle({ maxHeight: '10rem' });
  fireEvent.click(screen.getByText('Modifica'));
  fireEvent.change(screen.getByRole('textbox'), { target: { value: '# Nota\n- uno' } });
  fireEvent.click(screen.getByText('Anteprima'));
  expect(screen.getByRole('heading', { name: 'Nota' })).toBeInTheDocument();
  expect(screen.getByRole('listitem')).toHaveTextContent('uno');
  expect(screen.getByText(/^Markdown: /)).toHaveAttribute(
    'title',
    '# titolo · **grassetto** · *corsivo* · - elenco · | a | b | tabella',
  );
});
