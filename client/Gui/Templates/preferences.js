/* Preferences page: every setting is read with Get<Name> and written with Save<Name>. */
(function () {
  'use strict';
  var K = Korvana;
  var $ = K.$;

  var fields = Array.prototype.slice.call(document.querySelectorAll('[data-pref]'));

  function labelOf(field) {
    var label = document.querySelector('label[for="' + field.id + '"]');
    return label ? label.textContent.trim() : field.id;
  }

  // The program doubles every backslash of a folder path it sends.
  function undoubled(text) {
    return text.replace(/\\\\/g, '\\');
  }

  function isIPv4(text) {
    var parts = text.split('.');
    return parts.length === 4 && parts.every(function (p) {
      return /^\d{1,3}$/.test(p) && +p <= 255;
    });
  }

  /* Reading values */

  function show(field, value) {
    // A late reply must not overwrite what the user is typing.
    if (field.korvanaEdited && document.activeElement === field) return;
    var kind = field.getAttribute('data-pref');
    clearError(field);
    if (kind === 'flag') {
      field.checked = value !== '' && value !== '0';
      updateNeeds();
      return;
    }
    if (kind === 'dir') value = undoubled(value);
    if (kind === 'ip' && value === '0.0.0.0') value = '';
    if (field.hasAttribute('data-blank') && value === field.getAttribute('data-blank')) value = '';
    field.value = value;
    if (kind === 'range') $(field.id + '-value').textContent = value + '%';
  }

  function get(field) {
    K.ask(field.id, 'Get' + field.id, field.id);
  }

  fields.forEach(function (field) {
    K.onData(field.id, function (value) { show(field, value); });
  });

  // Forcing ultrapeer or hub mode only means something while it is allowed at all.
  function updateNeeds() {
    var dependants = document.querySelectorAll('[data-needs]');
    for (var i = 0; i < dependants.length; i++) {
      var needed = $(dependants[i].getAttribute('data-needs'));
      dependants[i].disabled = !needed.checked;
    }
  }

  /* Writing values */

  function setError(field, text) {
    var error = $(field.id + '-error');
    if (!error) {
      error = document.createElement('p');
      error.id = field.id + '-error';
      error.className = 'error';
      field.closest('.setting').appendChild(error);
      field.setAttribute('aria-describedby', ((field.getAttribute('aria-describedby') || '') + ' ' + error.id).trim());
    }
    error.textContent = text;
    error.hidden = false;
    field.setAttribute('aria-invalid', 'true');
  }

  function clearError(field) {
    var error = $(field.id + '-error');
    if (error) error.hidden = true;
    field.removeAttribute('aria-invalid');
  }

  // What to send for a field, or an error text. An empty value is sent as no argument at all,
  // which the program takes as "none" (no limit, automatic) where a setting has such a value.
  function valueToSave(field) {
    var kind = field.getAttribute('data-pref');
    if (kind === 'flag') return { args: [field.checked ? '1' : '0'] };
    var text = field.value.trim();
    if (kind === 'range') return { args: [text] };
    if (text === '') {
      if (kind === 'dir') return { error: 'Choose a folder.' };
      if (field.hasAttribute('data-required')) return { error: 'Enter a number.' };
      return { args: [] };
    }
    if (kind === 'dir') return { args: [text] };
    if (kind === 'ip') return isIPv4(text) ? { args: [text] } : { error: 'Enter an IPv4 address such as 203.0.113.7, or leave it empty.' };
    if (kind === 'decimal') return /^\d+(\.\d+)?$/.test(text) ? { args: [text] } : { error: 'Enter a number such as 25 or 12.5, or leave it empty.' };
    if (!/^\d+$/.test(text)) return { error: 'Enter a whole number.' };
    var min = field.getAttribute('min');
    var max = field.getAttribute('max');
    if (min !== null && +text < +min) return { error: 'Enter at least ' + min + '.' };
    if (max !== null && +text > +max) return { error: 'Enter at most ' + max + '.' };
    return { args: [text] };
  }

  function save(field) {
    field.korvanaEdited = false;
    var value = valueToSave(field);
    if (value.error) {
      setError(field, value.error);
      return;
    }
    clearError(field);
    K.send.apply(null, ['Save' + field.id].concat(value.args));
    // Read back what was stored: the program may have corrected it.
    get(field);
    if (field.id === 'AbleUltraOrHub') {
      get($('ForceUltraPeer'));
      get($('ForceG2Hub'));
    }
    K.say('Saved: ' + labelOf(field));
  }

  fields.forEach(function (field) {
    field.addEventListener('change', function () {
      save(field);
    });
    field.addEventListener('input', function () {
      field.korvanaEdited = true;
    });
    if (field.getAttribute('data-pref') === 'range') {
      field.addEventListener('input', function () {
        $(field.id + '-value').textContent = field.value + '%';
      });
    }
    var setting = field.closest('.setting');
    var hint = setting.querySelector('.hint');
    if (!hint && !setting.classList.contains('wide')) setting.classList.add('no-hint');
    if (field.classList.contains('switch')) setting.classList.add('has-switch');
    if (hint) {
      hint.id = field.id + '-hint';
      field.setAttribute('aria-describedby', ((field.getAttribute('aria-describedby') || '') + ' ' + hint.id).trim());
    }
  });

  /* Folder picker for the download folders */

  document.addEventListener('click', function (e) {
    var button = e.target.closest('[data-browse]');
    if (button) K.send('ShowBrowseDialog', 'browse.' + button.getAttribute('data-browse'));
  });

  K.onDataPrefix('browse.', function (value, target) {
    var field = $(target.slice(7));
    if (!field) return;
    field.value = undoubled(value);
    save(field);
  });

  /* Lists */

  // Each list: how to load it, the command to remove one entry, and how the add form builds an
  // entry (or explains what is wrong with the input).
  var LISTS = {
    dirs: { load: 'LoadSharedDirs', remove: 'RemoveSharedDir', empty: 'No folders are shared yet.' },
    blocked: {
      load: 'LoadBlockedHosts',
      add: 'AddBlockedHost',
      remove: 'RemoveBlockedHost',
      empty: 'No addresses are blocked.',
      build: function () {
        var range = $('blocked-range').value.replace(/\s+/g, '');
        var ends = range.split('-');
        if (ends.length > 2 || !ends.every(isIPv4) || ends.indexOf('255.255.255.255') >= 0) {
          return { error: 'Enter an IPv4 address, or two joined by a dash.', field: $('blocked-range') };
        }
        var first = ends[0].split('.').reduce(function (n, p) { return n * 256 + +p; }, 0);
        var last = ends[ends.length - 1].split('.').reduce(function (n, p) { return n * 256 + +p; }, 0);
        if (first === 0) return { error: '0.0.0.0 cannot be blocked.', field: $('blocked-range') };
        if (last < first) return { error: 'The second address must not be lower than the first.', field: $('blocked-range') };
        return { entry: range + ':' + $('blocked-why').value.trim(), clear: [$('blocked-range'), $('blocked-why')] };
      }
    },
    hostfilters: {
      load: 'LoadFilterHost',
      add: 'AddFilterHost',
      remove: 'RemoveFilterHost',
      empty: 'No host filters.',
      build: function () {
        var host = $('hostfilter-host').value.trim();
        if (!host || /[\s:]/.test(host)) return { error: 'Enter a host name or address.', field: $('hostfilter-host') };
        return { entry: host + ':' + $('hostfilter-action').value, clear: [$('hostfilter-host')] };
      }
    },
    words: {
      load: 'LoadFilterSearchWordList',
      add: 'AddFilterSearchWord',
      remove: 'RemoveFilterSearchWord',
      empty: 'No search word filters.',
      build: function () {
        var word = $('word').value.trim();
        if (!word) return { error: 'Enter a word.', field: $('word') };
        return { entry: word, clear: [$('word')] };
      }
    },
    permhosts: {
      load: 'LoadPermHost',
      add: 'AddPermHost',
      remove: 'RemovePermHost',
      empty: 'No permanent hosts.',
      build: function () {
        var text = $('permhost').value.trim();
        if (!/^[^\s:]+:\d{1,5}$/.test(text)) return { error: 'Enter a host and a port joined by a colon, such as 203.0.113.7:6346.', field: $('permhost') };
        return { entry: text, clear: [$('permhost')] };
      }
    }
  };

  function callbackName(list) {
    return 'Show_' + list;
  }

  function load(list) {
    K.ask(callbackName(list), LISTS[list].load, callbackName(list));
  }

  Object.keys(LISTS).forEach(function (list) {
    K.callback(callbackName(list), function (entries) {
      var box = $(list);
      var label = $(list + '-label').textContent;
      box.textContent = '';
      entries.forEach(function (entry) {
        var item = document.createElement('li');
        var text = document.createElement('span');
        text.className = 'text';
        text.textContent = entry;
        var remove = document.createElement('button');
        remove.type = 'button';
        remove.className = 'btn small ghost danger';
        remove.innerHTML = K.icon('trash') + 'Remove';
        remove.setAttribute('aria-label', 'Remove ' + entry + ' from ' + label.toLowerCase());
        remove.addEventListener('click', function () {
          K.send(LISTS[list].remove, entry);
          K.say('Removed ' + entry);
          load(list);
        });
        item.appendChild(text);
        item.appendChild(remove);
        box.appendChild(item);
      });
      if (!entries.length) {
        var none = document.createElement('li');
        none.className = 'none';
        none.textContent = LISTS[list].empty;
        box.appendChild(none);
      }
    });
  });

  var forms = document.querySelectorAll('form[data-add]');
  for (var i = 0; i < forms.length; i++) {
    forms[i].addEventListener('submit', function (e) {
      e.preventDefault();
      var list = this.getAttribute('data-add');
      var error = this.parentNode.querySelector('.error');
      if (!error) {
        error = document.createElement('p');
        error.className = 'error';
        error.setAttribute('role', 'alert');
        this.parentNode.insertBefore(error, this.nextSibling);
      }
      var built = LISTS[list].build();
      error.hidden = !built.error;
      error.textContent = built.error || '';
      var inputs = this.querySelectorAll('input');
      for (var j = 0; j < inputs.length; j++) inputs[j].removeAttribute('aria-invalid');
      if (built.error) {
        built.field.setAttribute('aria-invalid', 'true');
        built.field.focus();
        return;
      }
      K.send(LISTS[list].add, built.entry);
      built.clear.forEach(function (input) { input.value = ''; });
      K.say('Added ' + built.entry);
      load(list);
    });
  }

  /* Shared folders */

  $('add-dir').addEventListener('click', function () {
    K.send('AddSharedDir', 'added-dir', $('add-dir-sub').checked ? '1' : '0');
  });

  K.onData('added-dir', function (entry) {
    K.say('Now sharing ' + undoubled(entry));
    load('dirs');
  });

  /* The section list marks the section in view. */

  var links = document.querySelectorAll('.sections a');
  function markSection(id) {
    for (var n = 0; n < links.length; n++) {
      var here = links[n].getAttribute('href') === '#' + id;
      links[n].classList.toggle('here', here);
      if (here) links[n].setAttribute('aria-current', 'true');
      else links[n].removeAttribute('aria-current');
    }
  }
  if ('IntersectionObserver' in window) {
    var watcher = new IntersectionObserver(function (seen) {
      seen.forEach(function (entry) {
        if (entry.isIntersecting) markSection(entry.target.id);
      });
    }, { rootMargin: '0px 0px -70% 0px' });
    Array.prototype.forEach.call(document.querySelectorAll('main > section[id]'), function (section) {
      watcher.observe(section);
    });
  }

  K.start(function () {
    fields.forEach(get);
    Object.keys(LISTS).forEach(load);
  });
})();
