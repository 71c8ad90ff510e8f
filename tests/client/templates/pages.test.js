// The six page templates: the commands they send, the templates they hand over, their files.
// Run with: node --test tests/client/templates/
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const DIR = path.join(__dirname, '../../../client/Gui/Templates');
const read = (name) => fs.readFileSync(path.join(DIR, name), 'utf8');

const PAGE_SWITCHES = ['ShowHome', 'ShowSearch', 'ShowTransfers', 'ShowShared', 'ShowPreference', 'ShowHelp'];
const PAGING = ['GoToFirstPage', 'GoToPrevPage', 'GoToNextPage', 'GoToLastPage'];

const PREFERENCE_NAMES = [
  'ForcedIP', 'ForcedPort', 'TrayOnMim', 'TrayOnClose', 'ShowSplash', 'StartAtStatrup',
  'ConnectToGnutella', 'ConnectToGnutella2', 'AbleUltraOrHub', 'MaxLeaf', 'ForceUltraPeer',
  'ForceG2Hub', 'BehindFirewall', 'AutoConnect', 'OpenMagnetLinks', 'OpenGnutellaLinks',
  'SwitchToTransfer', 'ChildKeepAtLeastConnections', 'UltraPeerKeepAtLeastConnections',
  'UltraPeerKeepMaxConnections', 'DoubleCheckResults', 'DontDisplayFiltered', 'IncludePath',
  'MaxReply', 'SendResultsWhenAvailable', 'MaxSimDownloads', 'MaxSimUploads', 'DisableMultiSource',
  'LimitUpload', 'LimitDownload', 'DropDownloadsUnder', 'DropUploadsUnder', 'SaveDownloadsDir',
  'SavePartialsDir', 'RecordsPerPage', 'HashSpeed'
];

// Each page, the commands its view answers, and its row templates with the tags they must
// carry. Templates of the list pages are lower-cased by the program when stored.
const PAGES = {
  home: {
    commands: [
      'ConnectG1', 'ConnectG2', 'DisconnectG1', 'DisconnectG2', 'RefreshCache', 'IsConnected',
      'IsConnectedG1', 'IsConnectedG2', 'GetCacheInfo', 'RemoveNode', 'ConnectNode',
      'GetKnownNodes', 'GetConnectedNodes', 'GetConnectedG1Nodes', 'GetConnectedG2Nodes', 'GetNodeInfo'
    ],
    lowerCased: false,
    templates: {
      'tpl-node-row': ['<NodeIP>', '<NodeID>'],
      'tpl-known-row': ['<NodeIP>'],
      'tpl-node-info': ['<IP>', '<TimeConnected>', '<BandWidth>', '<Efficiency>', '<Agent>', '<Mode>']
    },
    functions: ['GetNetworkStatusFunction']
  },
  search: {
    commands: [
      'StartMETASearch', 'StopSearch', 'LoadFileTypes', 'SortByName', 'SortBySize', 'SortByHostCount',
      'SortBySpeed', ...PAGING, 'SetSearchResultsHeaderTemplate', 'SetSearchResultsTemplate',
      'SetSearchResultsFooterTemplate', 'GetMetaData', 'GetMetaAttributes', 'GetStartingResultNumber',
      'GetEndingResultNumber', 'GetTotalResultNumber', 'GetProgress', 'IsConnected', 'IsPaged', 'DownloadFile'
    ],
    lowerCased: true,
    templates: {
      'tpl-header': [],
      'tpl-row': ['<resultid>', '<resultname>', '<resultsize>', '<averagespeed>', '<hostcount>'],
      'tpl-footer': []
    },
    functions: ['OnUpdate']
  },
  transfers: {
    commands: [
      'ClearCompleted', 'ViewDownloads', 'DownloadURI', 'RemoveDownload', 'RunFile', 'PauseDownload',
      'StartDownload', 'FindMoreSources', 'IsStopped', 'GetDownloadName', 'GetDownloadStatus',
      'GetDownloadSize', 'GetDownloadCompleted', 'GetDownloadSpeed', 'GetDownloadETA',
      'SetDownloadFilesHeaderTemplate', 'SetCompletedDownloadFilesTemplate',
      'SetIncompleteDownloadFilesTemplate', 'SetDownloadFilesFooterTemplate',
      'SetUploadFilesHeaderTemplate', 'SetUploadFilesTemplate', 'SetUploadFilesFooterTemplate',
      'SetDownloadID', 'SetUploadID'
    ],
    lowerCased: true,
    templates: {
      'tpl-dl-header': [],
      'tpl-dl-row': ['<downloadid>', '<downloadname>', '<downloadstatus>', '<downloadsize>',
        '<downloadcomplete>', '<downloadspeed>', '<downloadeta>'],
      'tpl-dl-done': ['<downloadid>', '<downloadname>', '<downloadstatus>', '<downloadsize>'],
      'tpl-dl-footer': [],
      'tpl-ul-header': [],
      'tpl-ul-row': ['<uploadid>', '<uploadname>', '<uploadtime>', '<uploadstatus>', '<uploadbytessent>',
        '<uploadestimatedtime>', '<uploadspeed>'],
      'tpl-ul-footer': []
    },
    functions: []
  },
  shared: {
    commands: [
      'LoadSharedList', 'SortByName', 'SortBySize', 'SortByType', 'SortBySearched', 'SortByUploaded',
      'SortByHashed', ...PAGING, 'SetSharedFilesHeaderTemplate', 'SetSharedFilesTemplate',
      'SetSharedFilesFooterTemplate', 'IsPaged', 'GetTotalFilesShared', 'GetTotalSharedSize',
      'GetStartingFileNumber', 'GetEndingFileNumber', 'GetTotalSearched', 'GetTotalUploaded', 'RunFile'
    ],
    lowerCased: true,
    templates: {
      'tpl-header': [],
      'tpl-row': ['<fileid>', '<filename>', '<filesize>', '<filetype>', '<filesearhced>',
        '<fileuploaded>', '<filehashed>'],
      'tpl-footer': []
    },
    functions: ['OnUpdate']
  },
  preferences: {
    commands: [
      ...PREFERENCE_NAMES.flatMap((n) => ['Get' + n, 'Save' + n]),
      'ShowBrowseDialog', 'AddSharedDir', 'RemoveSharedDir', 'LoadSharedDirs', 'LoadPermHost',
      'LoadFilterHost', 'LoadFilterSearchWordList', 'LoadBlockedHosts', 'AddPermHost', 'RemovePermHost',
      'AddFilterHost', 'RemoveFilterHost', 'AddFilterSearchWord', 'RemoveFilterSearchWord',
      'AddBlockedHost', 'RemoveBlockedHost'
    ],
    lowerCased: false,
    templates: {},
    functions: []
  }
};

function templatesOf(html) {
  const found = {};
  const block = /<script type="text\/x-korvana-template" id="([^"]+)">([\s\S]*?)<\/script>/g;
  for (const m of html.matchAll(block)) found[m[1]] = m[2].replace(/\s+/g, ' ').trim();
  return found;
}

// Command names the page script and markup name literally: first arguments of send, second
// arguments of ask, the entries of the command tables and the data-command / data-go buttons.
function commandsNamed(html, js) {
  const names = new Set();
  const patterns = [
    /K\.send\(\s*'(\w+)'\s*[,)]/g,
    /K\.send\.apply\(\s*null,\s*\[\s*'(\w+)'\s*[,\]]/g,
    /K\.ask\(\s*[^,]+,\s*'(\w+)'\s*[,)]/g,
    /\b(?:load|add|remove): '(\w+)'/g
  ];
  for (const p of patterns) for (const m of js.matchAll(p)) names.add(m[1]);
  for (const table of js.matchAll(/var (?:SORT_COMMANDS|ACTIONS) = \{([^}]*)\}/g)) {
    for (const m of table[1].matchAll(/: '(\w+)'/g)) names.add(m[1]);
  }
  for (const m of html.matchAll(/data-(?:command|go)="(\w+)"/g)) names.add(m[1]);
  return names;
}

for (const [page, expected] of Object.entries(PAGES)) {
  test(`${page} page sends only commands its view answers, spelled as the view expects`, () => {
    const names = commandsNamed(read(page + '.html'), read(page + '.js'));
    assert.ok(names.size > 0);
    const known = new Set([...expected.commands, ...PAGE_SWITCHES]);
    for (const name of names) assert.ok(known.has(name), `${page}: unknown command ${name}`);
  });

  test(`${page} page hands over row templates with the view's tags`, () => {
    const templates = templatesOf(read(page + '.html'));
    assert.deepEqual(Object.keys(templates).sort(), Object.keys(expected.templates).sort());
    for (const [id, tags] of Object.entries(expected.templates)) {
      const text = templates[id];
      for (const tag of tags) assert.ok(text.includes(tag), `${page} ${id} lacks ${tag}`);
      // The program keeps these lower-cased: a capital letter here would not survive.
      if (expected.lowerCased) assert.equal(text, text.toLowerCase(), `${page} ${id} has capitals`);
      // Attribute quotes are single: a double quote is escaped again by the browser host.
      assert.ok(!text.includes('"'), `${page} ${id} uses double quotes`);
      assert.ok(!text.includes('|SEPERATOR|'), `${page} ${id} holds the separator`);
      // Letters outside ASCII would leave the browser as UTF-8 escapes the program does not decode.
      assert.match(text, /^[\x20-\x7e]*$/, `${page} ${id} has characters outside ASCII`);
    }
  });

  test(`${page} page defines the functions the program calls`, () => {
    const js = read(page + '.js');
    for (const name of expected.functions) assert.match(js, new RegExp(`window\\.${name} = function`));
  });
}

test('preferences page has a field for every preference, named as its Get and Save commands', () => {
  const html = read('preferences.html');
  const ids = [...html.matchAll(/id="(\w+)"[^>]*data-pref="/g)].map((m) => m[1]);
  assert.deepEqual([...ids].sort(), [...PREFERENCE_NAMES].sort());
  for (const m of html.matchAll(/data-browse="(\w+)"/g)) assert.ok(ids.includes(m[1]), m[1]);
});

test('pages load only files shipped beside them', () => {
  const files = fs.readdirSync(DIR).filter((f) => /\.(html|css|js)$/.test(f));
  for (const file of files) {
    const text = read(file);
    const references = [
      ...[...text.matchAll(/\b(?:src|href)="([^"#][^"]*)"/g)].map((m) => m[1]),
      ...[...text.matchAll(/url\(\s*['"]?([^'")]+)/g)].map((m) => m[1])
    ];
    for (const ref of references) {
      assert.doesNotMatch(ref, /^[a-z]+:|^\/\//i, `${file} fetches ${ref}`);
      assert.ok(fs.existsSync(path.join(DIR, ref)), `${file} refers to missing ${ref}`);
    }
    assert.doesNotMatch(text, /@import|@font-face/, file);
  }
  for (const page of ['home', 'search', 'transfers', 'shared', 'preferences', 'help']) {
    assert.ok(files.includes(page + '.html'), page);
  }
});

test('the help page sends no commands', () => {
  const html = read('help.html');
  assert.doesNotMatch(html, /wyn:|data-command|<script/);
});
