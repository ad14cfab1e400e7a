#!/usr/bin/env node
// Writes tests/fixtures/sanitize/parse5_cases.json: HTML inputs with the text parse5 7.x
// serialises for each, the reference the sanitiser is compared with in
// tests/html/sanitize_test.cpp. The inputs are the hand-written cases of
// handwritten.json plus cases built and mutated from them with a fixed seed, so a run
// gives the same file again.
//
// parse5 8.x also escapes < and > in attribute values; only 7.x writes what we do.
// The cases where gumbo builds another tree are listed by name in the test; adding a
// hand-written case renames the mutated ones, so check that list after a change.
//
//   npm install --prefix /tmp/parse5 parse5@7
//   PARSE5=/tmp/parse5/node_modules/parse5 node tests/parse5/regenerate.js
'use strict';
const fs = require('fs');
const path = require('path');

const parse5Dir = process.env.PARSE5 || 'parse5';
const version = require(path.join(parse5Dir, 'package.json')).version;
if (!version.startsWith('7.')) {
  console.error(`parse5 ${version} found; the reference is parse5 7.x`);
  process.exit(1);
}
const parse5 = require(parse5Dir);

const here = __dirname;
const fixture = path.join(here, '..', 'fixtures', 'sanitize', 'parse5_cases.json');
const handwritten = JSON.parse(fs.readFileSync(path.join(here, 'handwritten.json'), 'utf8'));

// mulberry32: small, seedable, the same on every Node version.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    below: (n) => Math.floor(next() * n),
    pick: (list) => list[Math.floor(next() * list.length)],
  };
}

// Pieces that exercise the tree builder's special cases when put together at random.
const pieces = [
  '<p>', '</p>', '<div>', '</div>', '<span class="a&b">', '</span>', '<b>', '</b>', '<i>', '</i>',
  '<a href="?x=1&y=2">', '</a>', '<em>', '</em>', '<font color=red>', '</font>', '<nobr>', '</nobr>',
  '<table>', '</table>', '<tr>', '</tr>', '<td>', '</td>', '<th>', '<tbody>', '<caption>', '<col>',
  '<colgroup>', '<ul>', '<li>', '</ul>', '<ol>', '<dl>', '<dt>', '<dd>', '<h1>', '</h1>', '<h2>',
  '<pre>', '</pre>', '<form>', '</form>', '<button>', '</button>', '<select>', '<option>',
  '</select>', '<optgroup>', '<textarea>', '</textarea>', '<title>', '</title>',
  '<style>p{a:b}</style>', '<script>a<b&&c</script>', '<xmp><b>&amp;</xmp>', '<noscript>',
  '</noscript>', '<template>', '</template>', '<svg>', '</svg>', '<math>', '</math>', '<g>', '<rect/>',
  '<foreignObject>', '</foreignObject>', '<mi>', '<mtext>', '<annotation-xml encoding="text/html">',
  '<br>', '</br>', '<hr>', '<img src=x alt="a\u00a0b">', '<input value="&quot;q&quot;">', '<wbr>',
  '<!-- c -->', '<!---->', '<?pi?>', '<![CDATA[d]]>', '&amp;', '&lt;', '&gt;', '&nbsp;', '&copy',
  '&#x41;', '&#0;', '&bogus;', '\u00a0', '"', "'", '<', '>', '&', 'text', ' ', '\n', '\r\n', '\t',
  '\u0000', '\u000c', 'é', '\u{1F600}', '<html lang=en>', '<head>', '</head>', '<body class=b>',
  '</body>', '</html>', '<frameset>', '<frame>', '<marquee>', '<object>', '<applet>', '<ruby>',
  '<rt>', '<rp>', '<plaintext>', '<iframe>', '</iframe>', '<noembed>', '<noframes>', '<image>',
  '<menuitem>', '<isindex>', '<meta charset=utf-8>', '<link rel=stylesheet href=a.css>',
  '<base href=/>', '<DIV CLASS=Up>', '<Custom-Tag Data-X=1>', '</custom-tag>',
];

function generated(rng, count) {
  const cases = [];
  for (let i = 0; i < count; ++i) {
    let html = rng.below(4) === 0 ? '<!DOCTYPE html>' : '';
    const length = 3 + rng.below(14);
    for (let k = 0; k < length; ++k) html += rng.pick(pieces);
    cases.push({ name: `generated-${i}`, html });
  }
  return cases;
}

// Code-point-safe cuts, copies and insertions on a hand-written case.
function mutated(rng, count) {
  const cases = [];
  for (let i = 0; i < count; ++i) {
    const source = rng.pick(handwritten);
    const chars = Array.from(source.html);
    const at = rng.below(chars.length + 1);
    const span = 1 + rng.below(8);
    switch (rng.below(4)) {
      case 0: chars.splice(at, span); break;
      case 1: chars.splice(at, 0, ...chars.slice(at, at + span)); break;
      case 2: chars.splice(at, 0, rng.pick(pieces)); break;
      default: chars.splice(at, span, rng.pick(pieces), rng.pick(pieces)); break;
    }
    cases.push({ name: `mutated-${i}-${source.name}`, html: chars.join('') });
  }
  return cases;
}

function serialise(html, scriptingEnabled) {
  const document = parse5.parse(html, { scriptingEnabled });
  document.childNodes = document.childNodes.filter((n) => n.nodeName !== '#documentType');
  return parse5.serialize(document);
}

const rng = generator(20240611);
const inputs = [...handwritten, ...generated(rng, 250), ...mutated(rng, 200)];
const cases = inputs.map(({ name, html }) => {
  const entry = { name, html, parse5: serialise(html, true) };
  // gumbo parses with scripting off; where that changes the tree, keep that reference too.
  const scriptingOff = serialise(html, false);
  if (scriptingOff !== entry.parse5) entry.parse5_scripting_off = scriptingOff;
  return entry;
});
fs.writeFileSync(fixture, JSON.stringify(cases, null, 1) + '\n');
console.log(`parse5 ${version}: ${cases.length} cases written to ${path.relative(process.cwd(), fixture)}`);
