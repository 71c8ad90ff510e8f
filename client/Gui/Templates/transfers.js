/* Transfers page: downloads and uploads, refreshed by the program every second. */
(function () {
  'use strict';
  var K = Korvana;
  var $ = K.$;

  var LABELS = {
    downloads: 'Downloads',
    uploads: 'Uploads',
    file: 'File',
    progress: 'Progress',
    speed: 'Speed',
    left: 'Time left',
    started: 'Started',
    sent: 'Sent',
    actions: 'Actions',
    resume: 'Resume',
    pause: 'Pause',
    sources: 'Find more sources',
    remove: 'Remove (the part downloaded so far is lost)',
    forget: 'Remove from the list',
    open: 'Open'
  };
  var ACTIONS = { resume: 'StartDownload', pause: 'PauseDownload', sources: 'FindMoreSources', open: 'RunFile' };
  var CONFIRM_MS = 4000;
  var confirming = { id: null, until: 0 }; // a remove waiting for its second press

  function showList(name, html) {
    var box = $(name);
    if (K.setHtml(box, html)) {
      K.applyLabels(box, LABELS);
      if (name === 'downloads') decorateDownloads(box);
    }
    var rows = box.querySelectorAll('tr[data-id]');
    box.hidden = rows.length === 0;
    $(name + '-empty').hidden = rows.length > 0;
    return rows;
  }

  function decorateDownloads(box) {
    var meters = box.querySelectorAll('.meter[data-done]');
    for (var i = 0; i < meters.length; i++) {
      var meter = meters[i];
      var size = K.parseCount(meter.getAttribute('data-size'));
      var done = K.parseCount(meter.getAttribute('data-done'));
      var percent = size > 0 ? Math.min(100, Math.floor((done / size) * 100)) : 0;
      meter.firstElementChild.style.width = percent + '%';
      meter.setAttribute('role', 'progressbar');
      meter.setAttribute('aria-valuemin', '0');
      meter.setAttribute('aria-valuemax', '100');
      meter.setAttribute('aria-valuenow', String(percent));
      var row = meter.closest('tr');
      meter.setAttribute('aria-label', 'Progress of ' + row.querySelector('.fname').textContent);
    }
    // Icon buttons name their download too, for anyone moving through them without the table.
    var buttons = box.querySelectorAll('tr[data-id] [data-tip]');
    for (i = 0; i < buttons.length; i++) {
      var name = buttons[i].closest('tr').querySelector('.fname').textContent;
      buttons[i].setAttribute('aria-label', LABELS[buttons[i].getAttribute('data-tip')] + ': ' + name);
    }
    showConfirming();
  }

  K.onData('downloads', function (html) {
    var rows = showList('downloads', html);
    var done = $('downloads').querySelectorAll('tr.completed').length;
    var text = '';
    if (rows.length) {
      text = K.grouped(rows.length - done) + ' active';
      if (done) text += ' · ' + K.grouped(done) + ' completed';
    }
    $('downloads-count').textContent = text;
    $('clear-completed').disabled = done === 0;
  });

  K.onData('uploads', function (html) {
    var rows = showList('uploads', html);
    $('uploads-count').textContent = rows.length ? K.grouped(rows.length) : '';
  });

  function showConfirming() {
    if (confirming.id === null) return;
    if (Date.now() > confirming.until) {
      confirming.id = null;
      return;
    }
    var row = $('downloads').querySelector('tr[data-id="' + confirming.id + '"]');
    var button = row && row.querySelector('[data-act="remove"]');
    if (!button) return;
    button.classList.add('confirm');
    button.classList.remove('icon-only');
    button.innerHTML = K.icon('trash') + 'Remove?';
    button.setAttribute('aria-label', 'Press again to remove ' + row.querySelector('.fname').textContent);
  }

  $('downloads').addEventListener('click', function (e) {
    var button = e.target.closest('[data-act]');
    if (!button) return;
    var row = button.closest('tr[data-id]');
    var id = row.getAttribute('data-id');
    var name = row.querySelector('.fname').textContent;
    var act = button.getAttribute('data-act');
    if (act !== 'remove') {
      K.send(ACTIONS[act], id);
      K.say(LABELS[act] + ': ' + name);
      return;
    }
    if (confirming.id === id && Date.now() <= confirming.until) {
      confirming.id = null;
      K.send('RemoveDownload', id);
      K.say('Removed ' + name);
      return;
    }
    confirming = { id: id, until: Date.now() + CONFIRM_MS };
    showConfirming();
    K.say('Press again to remove ' + name);
    setTimeout(function () {
      if (confirming.id !== id) return;
      confirming.id = null;
      $('downloads').korvanaHtml = null; // the next refresh redraws the button
    }, CONFIRM_MS + 50);
  });

  $('open-folder').addEventListener('click', function () {
    K.send('ViewDownloads');
  });

  $('clear-completed').addEventListener('click', function () {
    K.send('ClearCompleted');
    K.say('Completed downloads cleared from the list');
  });

  // The kinds of link the program recognises; anything else it drops without a word.
  var LINK = /^(magnet:\?|gnutella:|gnet:|shareaza:|http:\/\/|ftp:\/\/)/i;
  $('link-form').addEventListener('submit', function (e) {
    e.preventDefault();
    var field = $('link');
    var link = field.value.trim();
    var ok = LINK.test(link);
    field.setAttribute('aria-invalid', ok ? 'false' : 'true');
    $('link-hint').className = ok ? 'hint' : 'error';
    $('link-hint').textContent = ok
      ? 'A link that names a file by its SHA-1 hash starts a download at once.'
      : 'That is not a link Korvana knows. Links start with magnet:?, gnutella: or gnet:.';
    if (!ok) {
      field.focus();
      return;
    }
    K.send('DownloadURI', link);
    field.value = '';
    K.say('Link handed over');
  });

  K.start(function () {
    K.send('SetDownloadFilesHeaderTemplate', K.template('tpl-dl-header'));
    K.send('SetIncompleteDownloadFilesTemplate', K.template('tpl-dl-row'));
    K.send('SetCompletedDownloadFilesTemplate', K.template('tpl-dl-done'));
    K.send('SetDownloadFilesFooterTemplate', K.template('tpl-dl-footer'));
    K.send('SetUploadFilesHeaderTemplate', K.template('tpl-ul-header'));
    K.send('SetUploadFilesTemplate', K.template('tpl-ul-row'));
    K.send('SetUploadFilesFooterTemplate', K.template('tpl-ul-footer'));
    K.send('SetDownloadID', 'downloads');
    K.send('SetUploadID', 'uploads');
  });
})();
