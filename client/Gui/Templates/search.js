/* Search page: query, file types and detail filters, results with paging and sorting. */
(function () {
  'use strict';
  var K = Korvana;
  var $ = K.$;

  var LABELS = {
    caption: 'Search results',
    name: 'Name',
    size: 'Size',
    hosts: 'Hosts',
    speed: 'Speed',
    actions: 'Actions',
    download: 'Download',
    details: 'Show details'
  };
  var SORT_COMMANDS = { name: 'SortByName', size: 'SortBySize', hosts: 'SortByHostCount', speed: 'SortBySpeed' };
  var SORT_VALUES = {
    name: { cell: 0, read: function (t) { return t; }, compare: K.compareText },
    size: { cell: 1, read: K.parseSize, compare: K.compareNumber },
    hosts: { cell: 2, read: K.parseCount, compare: K.compareNumber },
    speed: { cell: 3, read: K.parseCount, compare: K.compareNumber }
  };

  var results = $('results');
  var askCountsSoon = K.coalesce(askCounts, 150);
  var pager = new K.Pager($('pager'), askCountsSoon);
  var sort = new K.SortState({ size: true, hosts: true, speed: true });
  var learnSort = false;
  var searching = false;
  var lastQuery = '';
  var counts = { first: 0, last: 0, total: 0, paged: '0', progress: '' };
  var downloaded = {}; // result id -> true once a download was started from it
  var details = {}; // result id -> metadata text shown under the row (null while asked)

  /* Counts and status */

  function askCounts() {
    K.ask('first', 'GetStartingResultNumber', 'first');
    K.ask('last', 'GetEndingResultNumber', 'last');
    K.ask('total', 'GetTotalResultNumber', 'total');
    K.ask('paged', 'IsPaged', 'paged');
    K.ask('progress', 'GetProgress', 'progress');
    K.ask('netstate', 'IsConnected', 'netstate');
  }

  // The program calls this after sending results and as a search advances.
  window.OnUpdate = function () {
    askCountsSoon();
  };

  function number(key) {
    return function (v) {
      counts[key] = K.parseCount(v);
      showCounts();
    };
  }
  K.onData('first', number('first'));
  K.onData('last', number('last'));
  K.onData('total', number('total'));
  K.onData('paged', function (v) {
    counts.paged = v;
    showCounts();
  });
  K.onData('progress', function (v) {
    counts.progress = v;
    showCounts();
  });
  K.onData('netstate', function (v) {
    $('offline').hidden = v === '1';
    $('offline-text').textContent = v === '0'
      ? 'Korvana is still connecting to the networks; results come in once it has found some nodes.'
      : 'Korvana is not connected to any network, so a search finds nothing.';
  });

  function showCounts() {
    var total = counts.total;
    var status = '';
    if (lastQuery) {
      status = (searching ? 'Searching for “' : 'Results for “') + lastQuery + '”: ' +
        K.grouped(total) + (total === 1 ? ' result' : ' results');
      if (searching && counts.progress) status += ' · progress ' + counts.progress;
    }
    $('search-status').textContent = status;
    pager.show(counts.first, counts.last, counts.total, counts.paged === '1');
    showEmpty();
  }

  function rowCount() {
    return results.querySelectorAll('tr[data-id]').length;
  }

  function showEmpty() {
    var rows = rowCount();
    var empty = rows === 0;
    $('results-empty').hidden = !empty;
    results.hidden = empty;
    $('empty-first').hidden = true;
    if (!empty) return;
    if (counts.total > 0) {
      $('empty-title').textContent = 'Nothing on this page';
      $('empty-text').textContent = 'The results are on earlier pages.';
      $('empty-first').hidden = false;
    } else if (lastQuery) {
      $('empty-title').textContent = searching ? 'Searching…' : 'No results';
      $('empty-text').textContent = searching
        ? 'Results appear here as other hosts answer. This can take a minute.'
        : 'Nothing was found. Try fewer or different words, or another file type.';
    }
  }

  $('empty-first').addEventListener('click', function () {
    K.send('GoToFirstPage');
    askCountsSoon();
  });

  /* Results */

  K.onData('results', function (html) {
    if (!K.setHtml(results, html)) return;
    K.applyLabels(results, LABELS);
    var rows = results.querySelectorAll('tr[data-id]');
    if (learnSort && rows.length > 1) {
      sort.learn(rows, SORT_VALUES[sort.key]);
      learnSort = false;
    }
    sort.mark(results);
    for (var i = 0; i < rows.length; i++) {
      var id = rows[i].getAttribute('data-id');
      if (downloaded[id]) markDownloaded(rows[i]);
      if (id in details) showDetails(rows[i], details[id]);
    }
    showEmpty();
  });

  function markDownloaded(row) {
    var button = row.querySelector('[data-act="get"]');
    if (!button) return;
    button.classList.remove('primary');
    button.classList.add('done');
    button.innerHTML = K.icon('check') + 'Added';
    button.title = 'Added to Transfers. Press again to add it once more.';
  }

  function detailRow(row) {
    var next = row.nextElementSibling;
    return next && next.classList.contains('detail-row') ? next : null;
  }

  function showDetails(row, text) {
    var shown = detailRow(row);
    if (!shown) {
      shown = document.createElement('tr');
      shown.className = 'detail-row';
      var cell = document.createElement('td');
      cell.colSpan = 5;
      shown.appendChild(cell);
      row.parentNode.insertBefore(shown, row.nextSibling);
    }
    var hash = row.getAttribute('data-hash');
    var lines = [];
    lines.push(text === null ? 'Asking for details…' : text ? text : 'The hosts sent no details for this file.');
    if (hash) lines.push('SHA-1: ' + hash);
    shown.cells[0].textContent = '';
    lines.forEach(function (line, i) {
      var span = document.createElement('span');
      span.textContent = line;
      if (i) span.className = 'hash sub';
      shown.cells[0].appendChild(span);
    });
    var toggle = row.querySelector('[data-act="meta"]');
    if (toggle) {
      toggle.setAttribute('aria-expanded', 'true');
      toggle.title = 'Hide details';
      toggle.setAttribute('aria-label', 'Hide details');
    }
  }

  function hideDetails(row) {
    var shown = detailRow(row);
    if (shown) shown.parentNode.removeChild(shown);
    var toggle = row.querySelector('[data-act="meta"]');
    if (toggle) {
      toggle.setAttribute('aria-expanded', 'false');
      toggle.title = LABELS.details;
      toggle.setAttribute('aria-label', LABELS.details);
    }
  }

  K.onDataPrefix('meta.', function (value, target) {
    var id = target.slice(5);
    if (!(id in details)) return;
    details[id] = K.decodeText(value);
    var row = results.querySelector('tr[data-id="' + id.replace(/[^0-9-]/g, '') + '"]');
    if (row) showDetails(row, details[id]);
  });

  results.addEventListener('click', function (e) {
    var control = e.target.closest('[data-act], [data-sort]');
    if (!control) return;
    var key = control.getAttribute('data-sort');
    if (key) {
      sort.choose(key);
      learnSort = true;
      sort.mark(results);
      K.send(SORT_COMMANDS[key]);
      K.say('Sorted by ' + LABELS[key].toLowerCase());
      askCountsSoon();
      return;
    }
    var row = control.closest('tr[data-id]');
    var id = row.getAttribute('data-id');
    var name = row.cells[0].textContent;
    if (control.getAttribute('data-act') === 'get') {
      K.send('DownloadFile', id);
      downloaded[id] = true;
      markDownloaded(row);
      K.say('Downloading ' + name);
    } else if (id in details) {
      delete details[id];
      hideDetails(row);
    } else {
      details[id] = null;
      showDetails(row, null);
      K.send('GetMetaData', id, 'meta.' + id);
    }
  });

  /* File types and detail filters */

  K.callback('ShowFileTypes', function (items) {
    var select = $('filetype');
    var chosen = select.value;
    var types = items.map(K.splitNamed).filter(function (t) { return t.name; });
    while (select.options.length > 1) select.remove(1);
    types.forEach(function (t) {
      if (t.id === '0') {
        select.options[0].textContent = t.name;
        return;
      }
      select.add(new Option(t.name, t.id));
    });
    select.value = chosen;
    if (select.selectedIndex < 0) select.value = '0';
  });

  var attributesFor = null;
  K.callback('ShowMetaAttributes', function (items) {
    var box = $('filters');
    box.textContent = '';
    items.map(K.splitNamed).forEach(function (attr) {
      if (!attr.name) return;
      var field = document.createElement('div');
      field.className = 'field';
      var label = document.createElement('label');
      var input = document.createElement('input');
      input.type = 'text';
      input.id = 'attr-' + box.children.length;
      // The program capitalises the first letter for display; the engine knows the name without.
      input.setAttribute('data-attr', attr.name.charAt(0).toLowerCase() + attr.name.slice(1));
      input.autocomplete = 'off';
      label.htmlFor = input.id;
      label.textContent = attr.name;
      field.appendChild(label);
      field.appendChild(input);
      box.appendChild(field);
    });
    $('filters-box').hidden = box.children.length === 0 || attributesFor !== $('filetype').value;
    countFilters();
  });

  function countFilters() {
    var used = filters().length;
    $('filters-count').textContent = used ? '(' + used + ' in use)' : '';
  }

  function filters() {
    var list = [];
    var inputs = $('filters').querySelectorAll('input[data-attr]');
    for (var i = 0; i < inputs.length; i++) {
      var value = inputs[i].value.trim();
      if (value) list.push(inputs[i].getAttribute('data-attr') + ':' + value);
    }
    return list;
  }

  $('filters').addEventListener('input', countFilters);

  $('filetype').addEventListener('change', function () {
    var type = this.value;
    attributesFor = type;
    $('filters').textContent = '';
    $('filters-box').hidden = true;
    countFilters();
    if (type !== '0') K.ask('ShowMetaAttributes', 'GetMetaAttributes', type, 'ShowMetaAttributes');
  });

  /* Starting and stopping */

  $('search-form').addEventListener('submit', function (e) {
    e.preventDefault();
    var query = $('query').value.trim();
    $('query-error').hidden = !!query;
    $('query').setAttribute('aria-invalid', query ? 'false' : 'true');
    if (!query) {
      $('query').focus();
      return;
    }
    var type = $('filetype').value || '0';
    var used = attributesFor === type ? filters() : [];
    K.send.apply(null, ['StartMETASearch', query, type].concat(used, ['results']));
    // A new search keeps the page number of the last one; start again from the first page.
    K.send('GoToFirstPage');
    lastQuery = query;
    searching = true;
    downloaded = {};
    details = {};
    counts = { first: 0, last: 0, total: 0, paged: '0', progress: '' };
    K.setHtml(results, '');
    $('stop').disabled = false;
    showCounts();
    K.say('Searching for ' + query);
    askCountsSoon();
  });

  $('stop').addEventListener('click', function () {
    K.send('StopSearch');
    searching = false;
    $('query').focus();
    this.disabled = true;
    showCounts();
    K.say('Search stopped');
  });

  K.start(function () {
    K.send('SetSearchResultsHeaderTemplate', K.template('tpl-header'));
    K.send('SetSearchResultsTemplate', K.template('tpl-row'));
    K.send('SetSearchResultsFooterTemplate', K.template('tpl-footer'));
    K.ask('ShowFileTypes', 'LoadFileTypes', 'ShowFileTypes');
    K.ask('netstate', 'IsConnected', 'netstate');
    $('query').focus();
  });
})();
