// The page helper shared by the templates: command addresses, the send queue, replies.
// Run with: node --test tests/client/templates/
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const K = require(path.join(__dirname, '../../../client/Gui/Templates/korvana.js'));

// What the program does with an address: everything after the first four characters of
// "wyn:", decoded with its fixed table in this order, trimmed, split at the separator with
// empty parts dropped and the part before the first separator ignored.
const DECODE_TABLE = [
  ['%20', ' '], ['%26', '&'], ['%3C', '<'], ['%3E', '>'], ['%23', '#'], ['%7B', '{'],
  ['%7D', '}'], ['%7C', '|'], ['%5C', '\\'], ['%5E', '^'], ['%7E', '~'], ['%5B', '['],
  ['%5D', ']'], ['%60', '`'], ['%3B', ';'], ['%2F', '/'], ['%3F', '?'], ['%3A', ':'],
  ['%40', '@'], ['%3D', '='], ['%24', '$'], ['%25', '%'], ['%2f', '/']
];

// Mock timers run only the timers that were due when a tick began, so tick in small steps.
function advance(t, ms) {
  for (let passed = 0; passed < ms; passed += 5) t.mock.timers.tick(5);
}

function programTokens(address) {
  let text = address.slice(address.indexOf('wyn:') + 4);
  for (const [from, to] of DECODE_TABLE) text = text.split(from).join(to);
  text = text.trim();
  const parts = text.split('|SEPERATOR|');
  parts.shift();
  return parts.filter((p) => p.length > 0);
}

test('addresses bring every argument back as typed', () => {
  const cases = [
    'rock',
    'R&B <live> #1',
    'a b  c',
    ' leading blanks',
    'trailing blanks  ',
    '100% sure',
    '%20 stays as typed',
    '%2520 and %25 and %',
    '%2F upper-case stays',
    '%3C%3E%23 escapes typed by hand',
    'C:\\Music\\Jazz',
    '{}|\\^~[]`;/?:@=$',
    'magnet:?xt=urn:sha1:QLFYWY2RI5WZCTEP6MJKR5CAFGP7FQ5X&dn=Some+File.mp3',
    "quotes \" and ' stay",
    'Ünïcödé ⌘ letters',
    '<tr data-id=\'<resultid>\'><td><resultname></td></tr>'
  ];
  for (const text of cases) {
    const address = K.commandAddress('Cmd', [text, 'target']);
    assert.deepEqual(programTokens(address), ['Cmd', text, 'target'], JSON.stringify(text));
    const last = K.commandAddress('Cmd', [text]);
    assert.deepEqual(programTokens(last), ['Cmd', text], 'as last argument: ' + JSON.stringify(text));
  }
});

test('addresses hold no character that a browser would treat as part of the address', () => {
  const everything = Array.from({ length: 95 }, (_, i) => String.fromCharCode(32 + i)).join('');
  const address = K.commandAddress('Cmd', [everything]);
  assert.ok(address.startsWith('wyn:|SEPERATOR|Cmd|SEPERATOR|'));
  const body = address.slice(4).split('|SEPERATOR|').join('');
  assert.doesNotMatch(body, /[ &<>#{}|\\^~[\]`;/?:@=$]/);
  // Every "%" starts one of the sequences the program decodes.
  const decodable = new Set(DECODE_TABLE.map(([from]) => from));
  for (const m of body.matchAll(/%../g)) assert.ok(decodable.has(m[0]), m[0]);
});

test('what cannot travel in an address', () => {
  // The program decodes "%25" before "%2f", so a typed "%2f" arrives as "/".
  assert.deepEqual(programTokens(K.commandAddress('Cmd', ['50%2f off'])), ['Cmd', '50/ off']);
  // Control characters are sent as spaces.
  assert.deepEqual(programTokens(K.commandAddress('Cmd', ['a\tb\nc'])), ['Cmd', 'a b c']);
  // Empty arguments are dropped by the program's splitting.
  assert.deepEqual(programTokens(K.commandAddress('Cmd', ['', 'x'])), ['Cmd', 'x']);
});

test('a command without arguments is the bare name', () => {
  assert.equal(K.commandAddress('ShowHome', []), 'wyn:|SEPERATOR|ShowHome');
});

test('script calls are read last argument first', () => {
  const cases = [
    [['c', 'b', 'a'], ['a', 'b', 'c']],
    [['only'], ['only']],
    [[], []],
    ['single text', ['single text']],
    [null, []],
    [undefined, []],
    [[1, 2], ['2', '1']]
  ];
  for (const [given, expected] of cases) assert.deepEqual(K.readArgs(given), expected);
});

test('a reply item splits at its first separator only', () => {
  assert.deepEqual(K.splitItem('results|SEPERATOR|a|SEPERATOR|b'), { target: 'results', value: 'a|SEPERATOR|b' });
  assert.deepEqual(K.splitItem('maxreply|SEPERATOR|'), { target: 'maxreply', value: '' });
  assert.equal(K.splitItem('no separator'), null);
  assert.deepEqual(K.splitNamed('Audio|SEPERATOR|1'), { name: 'Audio', id: '1' });
});

test('SetData reaches the handler of its target, then a prefix handler, then the element', () => {
  const seen = [];
  K.onData('exact', (value, target) => seen.push(['exact', target, value]));
  K.onDataPrefix('meta.', (value, target) => seen.push(['prefix', target, value]));
  const element = { tagName: 'SPAN', textContent: '' };
  const field = { tagName: 'INPUT', value: 'old' };
  globalThis.document = { getElementById: (id) => ({ plain: element, field })[id] || null };
  try {
    globalThis.SetData(['exact|SEPERATOR|1']);
    globalThis.SetData(['meta.42|SEPERATOR|Artist: X']);
    globalThis.SetData(['plain|SEPERATOR|3,017']);
    globalThis.SetData(['field|SEPERATOR|50']);
    globalThis.SetData(['missing|SEPERATOR|ignored']);
  } finally {
    delete globalThis.document;
  }
  assert.deepEqual(seen, [['exact', 'exact', '1'], ['prefix', 'meta.42', 'Artist: X']]);
  assert.equal(element.textContent, '3,017');
  assert.equal(field.value, '50');
});

test('a named callback gets the items in the order the program listed them', () => {
  let got = null;
  K.callback('ShowTestList', (items) => { got = items; });
  globalThis.ShowTestList(['third', 'second', 'first']);
  assert.deepEqual(got, ['first', 'second', 'third']);
  delete globalThis.ShowTestList;
});

test('commands go out one at a time, in order, without repeats of one still waiting', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const sent = [];
  K.transport = (address) => sent.push(programTokens(address));
  K.send('GetA', 'a');
  K.send('GetB', 'b');
  K.send('GetA', 'a');
  K.send('GetC', 'c');
  assert.equal(sent.length, 0, 'nothing is sent inside the calling script');
  t.mock.timers.tick(0);
  assert.deepEqual(sent, [['GetA', 'a']]);
  advance(t, 100);
  assert.deepEqual(sent, [['GetA', 'a'], ['GetB', 'b'], ['GetC', 'c']]);
  K.send('GetA', 'a');
  advance(t, 100);
  assert.deepEqual(sent.at(-1), ['GetA', 'a'], 'an address already sent can be sent again');
});

test('a question is asked again until its reply arrives', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  const sent = [];
  K.transport = (address) => sent.push(programTokens(address).join(' '));
  K.ask('netstatus', 'IsConnected', 'netstatus');
  K.ask('Show_list', 'LoadPermHost', 'Show_list');
  advance(t, 100);
  assert.deepEqual(sent, ['IsConnected netstatus', 'LoadPermHost Show_list']);
  globalThis.SetData(['netstatus|SEPERATOR|1']);
  advance(t, 1600);
  assert.deepEqual(sent.slice(2), ['LoadPermHost Show_list'], 'only the unanswered one again');
  K.callback('Show_list', () => {});
  globalThis.Show_list([]);
  advance(t, 10000);
  assert.equal(sent.length, 3);
  delete globalThis.Show_list;
});

test('a question without any reply is given up after a few tries', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  const sent = [];
  K.transport = (address) => sent.push(address);
  K.ask('never', 'GetNothing', 'never');
  advance(t, 60000);
  assert.ok(sent.length > 1 && sent.length <= 6, String(sent.length));
});

test('number texts of the program', () => {
  const cases = [
    ['1,234', 1234],
    ['4,882 KB', 4882],
    ['33.33 %', 33.33],
    ['100%', 100],
    ['', 0],
    ['n/a', 0]
  ];
  for (const [text, n] of cases) assert.equal(K.parseCount(text), n, text);
  assert.equal(K.parseSize('1,023 Bytes'), 1023);
  assert.equal(K.parseSize('4,882 KB'), 4882 * 1024);
  assert.equal(K.grouped(1234567), '1,234,567');
  assert.equal(K.grouped(12), '12');
  assert.equal(K.sizeFromKB(1000), '1,000 KB');
  assert.equal(K.sizeFromKB(1536), '1.50 MB');
  assert.equal(K.sizeFromKB(9270000), '8.84 GB');
});

test('the sort direction follows the program rule and is corrected from the rows', () => {
  const sort = new K.SortState({ size: true });
  sort.choose('name');
  assert.equal(sort.descending, false, 'the first name sort is ascending');
  sort.choose('name');
  assert.equal(sort.descending, true);
  sort.choose('size');
  assert.equal(sort.descending, true, 'size sorts largest first when newly chosen');
  // Another page may have sorted by size meanwhile: the rows show what really happened.
  const rows = [1, 1, 5, 9].map((n) => ({ cells: [{ textContent: n + ' KB', getAttribute: () => null }] }));
  sort.learn(rows, { cell: 0, read: K.parseCount, compare: K.compareNumber });
  assert.equal(sort.descending, false);
  const equal = [3, 3].map((n) => ({ cells: [{ textContent: String(n), getAttribute: () => null }] }));
  sort.learn(equal, { cell: 0, read: K.parseCount, compare: K.compareNumber });
  assert.equal(sort.descending, false, 'rows that cannot tell leave the direction alone');
});
