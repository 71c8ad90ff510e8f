/* Shared files page: the files Korvana offers, their counters, paging and sorting. */
(function () {
  'use strict';
  var K = Korvana;
  var $ = K.$;

  var LABELS = {
    caption: 'Shared files',
    name: 'Name',
    type: 'Type',
    size: 'Size',
    searched: 'Found',
    uploaded: 'Uploaded',
    hashed: 'Hashed',
    actions: 'Actions',
    open: 'Open'
  };
  var SORT_COMMANDS = {
    name: 'SortByName',
    type: 'SortByType',
    size: 'SortBySize',
    searched: 'SortBySearched',
    uploaded: 'SortByUploaded',
    hashed: 'SortByHashed'
  };
  function lowerText(t) {
    return t.toLowerCase();
  }
  // How each key reads back from the rows; the hashed order is the program's own and is not read.
  var SORT_VALUES = {
    name: { cell: 0, read: lowerText, compare: K.compareText },
    type: { cell: 1, read: function (t) { return t; }, compare: K.compareText },
    size: { cell: 2, read: K.parseCount, compare: K.compareNumber },
    searched: { cell: 3, read: K.parseCount, compare: K.compareNumber },
    uploaded: { cell: 4, read: K.parseCount, compare: K.compareNumber }
  };

  var list = $('list');
  var sort = new K.SortState({ size: true, searched: true, uploaded: true });
  var learnSort = false;
  var loaded = false;
  var counts = { first: 0, last: 0, total: 0, paged: '0' };
  var askCountsSoon = K.coalesce(askCounts, 100);
  var pager = new K.Pager($('pager'), askCountsSoon);

  function askCounts() {
    K.ask('filecount', 'GetTotalFilesShared', 'filecount');
    K.ask('sizemb', 'GetTotalSharedSize', 'sizemb');
    K.ask('searched', 'GetTotalSearched', 'searched');
    K.ask('uploaded', 'GetTotalUploaded', 'uploaded');
    K.ask('first', 'GetStartingFileNumber', 'first');
    K.ask('last', 'GetEndingFileNumber', 'last');
    K.ask('paged', 'IsPaged', 'paged');
  }

  // The program calls this after every rendering of the list.
  window.OnUpdate = function () {
    askCountsSoon();
  };

  K.onData('filecount', function (v) {
    $('filecount').textContent = v;
    counts.total = K.parseCount(v);
    showCounts();
  });
  K.onData('sizemb', function (v) {
    $('sizemb').textContent = K.sizeFromKB(K.parseCount(v) * 1024);
  });
  K.onData('first', function (v) {
    counts.first = K.parseCount(v);
    showCounts();
  });
  K.onData('last', function (v) {
    counts.last = K.parseCount(v);
    showCounts();
  });
  K.onData('paged', function (v) {
    counts.paged = v;
    showCounts();
  });

  function showCounts() {
    pager.show(counts.first, counts.last, counts.total, counts.paged === '1');
  }

  K.onData('list', function (html) {
    loaded = true;
    if (K.setHtml(list, html)) decorate();
    var rows = list.querySelectorAll('tr[data-id]');
    list.hidden = rows.length === 0;
    $('list-empty').hidden = rows.length > 0;
    if (!rows.length) {
      $('empty-title').textContent = 'You are not sharing any files';
      $('empty-text').textContent = 'Choose folders to share in Preferences. Korvana hashes the files and offers them to other people searching the networks.';
      $('empty-prefs').hidden = false;
    }
  });

  function decorate() {
    K.applyLabels(list, LABELS);
    var rows = list.querySelectorAll('tr[data-id]');
    for (var i = 0; i < rows.length; i++) {
      var size = rows[i].querySelector('[data-value]');
      if (size) size.textContent = K.sizeFromKB(K.parseCount(size.getAttribute('data-value')));
      var hashed = rows[i].querySelector('[data-hashed]');
      if (hashed) {
        var yes = /^yes$/i.test(hashed.getAttribute('data-hashed'));
        hashed.innerHTML = yes
          ? '<span class="badge on">Yes</span>'
          : '<span class="badge busy" title="Not hashed yet: other people cannot download it until it is">Not yet</span>';
      }
    }
    if (learnSort && rows.length > 1 && SORT_VALUES[sort.key]) sort.learn(rows, SORT_VALUES[sort.key]);
    learnSort = false;
    sort.mark(list);
  }

  list.addEventListener('click', function (e) {
    var control = e.target.closest('[data-act], [data-sort]');
    if (!control) return;
    var key = control.getAttribute('data-sort');
    if (key) {
      sort.choose(key);
      learnSort = true;
      sort.mark(list);
      K.send(SORT_COMMANDS[key]);
      K.say('Sorted by ' + LABELS[key].toLowerCase());
      return;
    }
    var row = control.closest('tr[data-id]');
    K.send('RunFile', row.getAttribute('data-id'));
    K.say('Opening ' + row.cells[0].textContent);
  });

  $('reload').addEventListener('click', function () {
    K.ask('list', 'LoadSharedList', 'list');
    K.say('Reloading the shared files');
  });

  K.start(function () {
    K.send('SetSharedFilesHeaderTemplate', K.template('tpl-header'));
    K.send('SetSharedFilesTemplate', K.template('tpl-row'));
    K.send('SetSharedFilesFooterTemplate', K.template('tpl-footer'));
    K.ask('list', 'LoadSharedList', 'list');
    setTimeout(function () {
      if (!loaded) $('empty-text').textContent = 'This can take a moment when many files are shared.';
    }, 3000);
  });
})();
