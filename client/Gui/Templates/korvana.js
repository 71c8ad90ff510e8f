/*
 * Korvana page helper, shared by every page template.
 *
 * Pages ask the program for work by navigating to a command address; the program cancels the
 * navigation, decodes the address with a fixed table of escapes and answers by calling page
 * functions ("SetData" and the callbacks a page names). Everything here exists to make that
 * round trip lossless: the address encoder, a queue that sends one address at a time, the
 * reply dispatcher and a few DOM helpers for the lists the program builds from our templates.
 *
 * Loads in a browser (as window.Korvana) and in Node (module.exports) for the page tests.
 */
(function (root, factory) {
  'use strict';
  var api = factory(root);
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.Korvana = api;
  }
})(typeof window !== 'undefined' ? window : globalThis, function (root) {
  'use strict';

  var SEPARATOR = '|SEPERATOR|';
  var SEND_GAP_MS = 10;
  var RETRY_AFTER_MS = 1500;
  var RETRY_LIMIT = 4;

  // fn runs once, ms after the first of any number of calls made meanwhile.
  function coalesce(fn, ms) {
    var timer = null;
    return function () {
      if (timer) return;
      timer = root.setTimeout(function () {
        timer = null;
        fn();
      }, ms);
    };
  }

  /*
   * Addresses.
   *
   * The program decodes exactly these sequences, one after the other over the whole text, and
   * "%25" late in that order. Encoding "%" as "%25" before anything else therefore brings every
   * character back as typed, with these limits, which no encoding can lift:
   *  - a literal lower-case "%2f" arrives as "/": the program turns "%25" into "%" and only then
   *    decodes "%2f", so the "%2f" it has just produced is decoded too (upper-case "%2F" survives,
   *    because "%2F" is decoded before "%25");
   *  - an argument that contains "|SEPERATOR|" is split there, and an empty argument is dropped;
   *  - tabs, line breaks and other control characters cannot travel in an address (the browser
   *    drops or escapes them beyond the table), so they are sent as spaces;
   *  - letters outside ASCII leave the browser as UTF-8 escapes, which the browser host restores.
   */
  var ESCAPES = {
    ' ': '%20', '&': '%26', '<': '%3C', '>': '%3E', '#': '%23', '{': '%7B', '}': '%7D',
    '|': '%7C', '\\': '%5C', '^': '%5E', '~': '%7E', '[': '%5B', ']': '%5D', '`': '%60',
    ';': '%3B', '/': '%2F', '?': '%3F', ':': '%3A', '@': '%40', '=': '%3D', '$': '%24'
  };
  var ESCAPED_CHARACTERS = /[ &<>#{}|\\^~\[\]`;\/?:@=$]/g;

  function encodeArgument(text) {
    return String(text)
      .replace(/[\x00-\x1f\x7f]/g, ' ')
      .replace(/%/g, '%25')
      .replace(ESCAPED_CHARACTERS, function (c) { return ESCAPES[c]; });
  }

  function commandAddress(command, args) {
    var parts = [command].concat(args || []).map(encodeArgument);
    var address = 'wyn:' + SEPARATOR + parts.join(SEPARATOR);
    // The program trims white space off the end of the decoded text. A closing separator keeps
    // the blanks at the end of the last argument; the empty part after it is dropped.
    if (/%20$/.test(parts[parts.length - 1])) address += SEPARATOR;
    return address;
  }

  /*
   * Sending. Only one navigation can be under way at a time: a second one started in the same
   * moment replaces the first. The program answers inside the navigation event, so sending the
   * next address a few milliseconds later is enough. An address already waiting is not queued
   * twice, which keeps the once-a-second refreshes from piling up.
   */
  var queue = [];
  var pumping = false;

  function defaultTransport(address) {
    root.location.href = address;
  }

  function send(command) {
    var address = commandAddress(command, Array.prototype.slice.call(arguments, 1));
    if (queue.indexOf(address) === -1) queue.push(address);
    if (!pumping) {
      pumping = true;
      root.setTimeout(pump, 0);
    }
  }

  function pump() {
    var address = queue.shift();
    if (address === undefined) {
      pumping = false;
      return;
    }
    api.transport(address);
    root.setTimeout(pump, SEND_GAP_MS);
  }

  /*
   * Questions that always get an answer. Right after a page loads, the program may not hold
   * the page's script yet and drops its reply; such a question is asked again until a reply
   * for its target (or a call of its callback) arrives.
   */
  var waiting = {};
  var watchdog = null;

  function ask(replyKey, command) {
    var args = Array.prototype.slice.call(arguments, 2);
    send.apply(null, [command].concat(args));
    waiting[replyKey] = { command: command, args: args, since: Date.now(), tries: 0 };
    if (!watchdog) watchdog = root.setTimeout(checkWaiting, RETRY_AFTER_MS);
  }

  function checkWaiting() {
    watchdog = null;
    var now = Date.now();
    var left = 0;
    Object.keys(waiting).forEach(function (key) {
      var w = waiting[key];
      if (now - w.since < RETRY_AFTER_MS) {
        left++;
      } else if (w.tries >= RETRY_LIMIT) {
        delete waiting[key];
      } else {
        w.tries++;
        w.since = now;
        send.apply(null, [w.command].concat(w.args));
        left++;
      }
    });
    if (left) watchdog = root.setTimeout(checkWaiting, RETRY_AFTER_MS);
  }

  function answered(replyKey) {
    delete waiting[replyKey];
  }

  /*
   * Replies. The program passes one array whose element 0 is the last argument.
   */
  function readArgs(list) {
    if (list === undefined || list === null) return [];
    if (typeof list === 'string') return [list];
    var items = Array.prototype.slice.call(list).map(String);
    items.reverse();
    return items;
  }

  function splitItem(item) {
    var cut = item.indexOf(SEPARATOR);
    if (cut < 0) return null;
    return { target: item.slice(0, cut), value: item.slice(cut + SEPARATOR.length) };
  }

  var dataHandlers = {};
  var prefixHandlers = [];

  function onData(target, handler) {
    dataHandlers[target] = handler;
  }

  function onDataPrefix(prefix, handler) {
    prefixHandlers.push({ prefix: prefix, handler: handler });
  }

  function showValue(value, target) {
    var el = root.document && root.document.getElementById(target);
    if (!el) return;
    if ('value' in el && /^(INPUT|SELECT|TEXTAREA)$/.test(el.tagName)) el.value = value;
    else el.textContent = value;
  }

  function setData(list) {
    readArgs(list).forEach(function (item) {
      var reply = splitItem(item);
      if (!reply) return;
      answered(reply.target);
      var handler = dataHandlers[reply.target];
      if (!handler) {
        for (var i = 0; i < prefixHandlers.length && !handler; i++) {
          if (reply.target.indexOf(prefixHandlers[i].prefix) === 0) handler = prefixHandlers[i].handler;
        }
      }
      (handler || showValue)(reply.value, reply.target);
    });
  }

  // A page function the program calls by name with a list of items.
  function callback(name, handler) {
    root[name] = function (list) {
      answered(name);
      handler(readArgs(list));
    };
  }

  // "Name|SEPERATOR|42" items of the file type and attribute lists.
  function splitNamed(item) {
    var reply = splitItem(item);
    return reply ? { name: reply.target, id: reply.value } : { name: item, id: '' };
  }

  /*
   * Templates live in <script type="text/x-korvana-template"> blocks so that the browser does
   * not parse the tags the program replaces. Runs of white space become one space: the program
   * receives a template inside an address, which cannot carry line breaks.
   */
  function template(id) {
    var el = root.document.getElementById(id);
    return el ? el.textContent.replace(/\s+/g, ' ').trim() : '';
  }

  /*
   * Lists from the program arrive every second or so. Replacing identical HTML would only cost
   * time and throw away the keyboard focus, so it is skipped; otherwise the control that had the
   * focus (a button of a row) gets it back in the new rows.
   */
  function setHtml(el, html) {
    if (el.korvanaHtml === html) return false;
    el.korvanaHtml = html;
    var active = root.document.activeElement;
    var key = null;
    if (active && active !== el && el.contains(active)) key = focusKey(active);
    el.innerHTML = html;
    if (key) restoreFocus(el, key);
    return true;
  }

  function focusKey(node) {
    var row = node.closest('[data-id]');
    return {
      id: row ? row.getAttribute('data-id') : null,
      act: node.getAttribute('data-act') || node.getAttribute('data-sort')
    };
  }

  function restoreFocus(el, key) {
    var controls = el.querySelectorAll('[data-act], [data-sort]');
    for (var i = 0; i < controls.length; i++) {
      var candidate = focusKey(controls[i]);
      if (candidate.id === key.id && candidate.act === key.act) {
        controls[i].focus();
        return;
      }
    }
  }

  // Texts the program has HTML-escaped, turned back into plain text without running anything.
  var parser = null;
  function decodeText(html) {
    if (html.indexOf('&') < 0 && html.indexOf('<') < 0) return html;
    parser = parser || new root.DOMParser();
    return parser.parseFromString('<body>' + html, 'text/html').body.textContent;
  }

  /*
   * Numbers in the program's texts: grouped decimals ("1,234"), sizes ("1,023 Bytes", "4 KB").
   */
  function parseCount(text) {
    var m = /-?[\d,]+(\.\d+)?/.exec(String(text));
    return m ? parseFloat(m[0].replace(/,/g, '')) : 0;
  }

  function parseSize(text) {
    var n = parseCount(text);
    return /KB/i.test(text) ? n * 1024 : n;
  }

  function grouped(n) {
    return String(Math.trunc(n)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  }

  // 1536 (KB) -> "1.5 MB"
  function sizeFromKB(kb) {
    var units = ['KB', 'MB', 'GB', 'TB'];
    var v = kb;
    var u = 0;
    while (v >= 1024 && u < units.length - 1) {
      v /= 1024;
      u++;
    }
    return (u === 0 ? grouped(v) : v.toFixed(v < 10 ? 2 : 1)) + ' ' + units[u];
  }

  /*
   * Sorting. The program keeps one sort state per kind of list for the whole process (another
   * search page may have changed it), so the direction shown is read back from the rows the
   * program sends; only when the rows cannot tell is the page's own guess used.
   */
  function SortState(descendingWhenChosen) {
    this.rules = descendingWhenChosen;
    this.key = 'name';
    this.descending = true;
    this.chosen = false;
  }
  SortState.prototype.choose = function (key) {
    if (this.key === key) this.descending = !this.descending;
    else {
      this.key = key;
      this.descending = !!this.rules[key];
    }
    this.chosen = true;
  };
  // how: { cell: column index, read: text -> value, compare: (a, b) -> number }
  SortState.prototype.learn = function (rows, how) {
    var previous = null;
    for (var i = 0; i < rows.length; i++) {
      var cell = rows[i].cells[how.cell];
      var value = how.read(cell.getAttribute('data-value') || cell.textContent);
      if (i > 0) {
        var c = how.compare(previous, value);
        if (c !== 0) {
          this.descending = c > 0;
          return;
        }
      }
      previous = value;
    }
  };
  SortState.prototype.mark = function (container) {
    var self = this;
    var heads = container.querySelectorAll('th[data-sortkey]');
    for (var i = 0; i < heads.length; i++) {
      var key = heads[i].getAttribute('data-sortkey');
      var on = self.chosen && key === self.key;
      heads[i].setAttribute('aria-sort', on ? (self.descending ? 'descending' : 'ascending') : 'none');
    }
  };

  /*
   * Paging controls of the list pages: buttons carrying data-go="GoTo…Page" and a range text.
   * first is the program's 0-based start, last its end (exclusive), total the number of rows.
   */
  function pagerButtons() {
    return '<div class="buttons">' +
      '<button type="button" class="btn small icon-only" data-go="GoToFirstPage" aria-label="First page" title="First page">' + icon('first') + '</button>' +
      '<button type="button" class="btn small" data-go="GoToPrevPage">' + icon('prev') + 'Previous</button>' +
      '<button type="button" class="btn small" data-go="GoToNextPage">Next' + icon('next') + '</button>' +
      '<button type="button" class="btn small icon-only" data-go="GoToLastPage" aria-label="Last page" title="Last page">' + icon('last') + '</button>' +
      '</div>';
  }

  function Pager(nav, onGo) {
    nav.innerHTML = '<span class="muted range"></span>' + pagerButtons();
    this.nav = nav;
    this.range = nav.firstChild;
    nav.addEventListener('click', function (e) {
      var button = e.target.closest('[data-go]');
      if (!button || button.disabled) return;
      send(button.getAttribute('data-go'));
      if (onGo) onGo();
    });
  }
  Pager.prototype.show = function (first, last, total, paged) {
    this.nav.hidden = !paged;
    this.range.textContent = total > 0
      ? 'Showing ' + grouped(Math.min(first + 1, total)) + '–' + grouped(last) + ' of ' + grouped(total)
      : '';
    var buttons = this.nav.querySelectorAll('[data-go]');
    for (var i = 0; i < buttons.length; i++) {
      var back = /First|Prev/.test(buttons[i].getAttribute('data-go'));
      buttons[i].disabled = back ? first <= 0 : last >= total;
    }
  };

  function compareText(a, b) {
    return a < b ? -1 : a > b ? 1 : 0;
  }

  function compareNumber(a, b) {
    return a - b;
  }

  /*
   * Small DOM helpers.
   */
  function $(id) {
    return root.document.getElementById(id);
  }

  // Elements with data-label / data-tip get their words from the page: templates travel
  // lower-cased, so visible words are put back here.
  function applyLabels(container, labels) {
    var nodes = container.querySelectorAll('[data-label]');
    for (var i = 0; i < nodes.length; i++) {
      var text = labels[nodes[i].getAttribute('data-label')];
      if (text !== undefined) nodes[i].textContent = text;
    }
    nodes = container.querySelectorAll('[data-tip]');
    for (i = 0; i < nodes.length; i++) {
      var tip = labels[nodes[i].getAttribute('data-tip')];
      if (tip !== undefined) {
        nodes[i].title = tip;
        nodes[i].setAttribute('aria-label', tip);
      }
    }
    paintIcons(container);
  }

  var ICONS = {
    search: '<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>',
    download: '<path d="M12 4v11M7 10.5l5 5 5-5M5 20h14"/>',
    pause: '<path d="M9 5v14M15 5v14"/>',
    play: '<path d="M8 5l11 7-11 7z"/>',
    stop: '<rect x="6" y="6" width="12" height="12" rx="1.5"/>',
    trash: '<path d="M4 7h16M9 7V4.5h6V7M6.5 7l1 13h9l1-13M10 11v6M14 11v6"/>',
    folder: '<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z"/>',
    open: '<path d="M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>',
    refresh: '<path d="M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7"/>',
    sources: '<circle cx="6" cy="12" r="2.5"/><circle cx="18" cy="6" r="2.5"/><circle cx="18" cy="18" r="2.5"/><path d="M8.2 10.9l7.6-3.8M8.2 13.1l7.6 3.8"/>',
    info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5v.5"/>',
    plus: '<path d="M12 5v14M5 12h14"/>',
    close: '<path d="M6 6l12 12M18 6L6 18"/>',
    link: '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>',
    clear: '<path d="M4 12.5l5 5L20 6.5"/>',
    plug: '<path d="M9 3v5M15 3v5M6 8h12v3a6 6 0 0 1-12 0zM12 17v4"/>',
    unplug: '<path d="M9 3v5M15 3v5M6 8h12v3a6 6 0 0 1-12 0zM12 17v4M3 3l18 18"/>',
    first: '<path d="M17 6l-6 6 6 6M7 6v12"/>',
    prev: '<path d="M15 6l-6 6 6 6"/>',
    next: '<path d="M9 6l6 6-6 6"/>',
    last: '<path d="M7 6l6 6-6 6M17 6v12"/>',
    check: '<path d="M4 12.5l5 5L20 6.5"/>'
  };

  function icon(name) {
    var body = ICONS[name];
    if (!body) return '';
    return '<svg class="ico" viewBox="0 0 24 24" aria-hidden="true" focusable="false">' + body + '</svg>';
  }

  function paintIcons(container) {
    var nodes = (container || root.document).querySelectorAll('[data-icon]');
    for (var i = 0; i < nodes.length; i++) {
      var node = nodes[i];
      if (node.firstElementChild && node.firstElementChild.tagName.toLowerCase() === 'svg') continue;
      node.insertAdjacentHTML('afterbegin', icon(node.getAttribute('data-icon')));
    }
  }

  // The polite live region that reads announcements out, and the toast that shows them.
  function addAnnouncers() {
    var body = root.document.body;
    body.insertAdjacentHTML('beforeend',
      '<div id="k-live" class="sr-only" aria-live="polite"></div>' +
      '<div id="k-toast" class="toast" aria-hidden="true"></div>');
  }

  var liveTimer = null;
  function say(text) {
    var live = $('k-live');
    if (!live) return;
    live.textContent = '';
    // A fresh text node makes screen readers announce a repeated message too.
    root.setTimeout(function () { live.textContent = text; }, 30);
    var toast = $('k-toast');
    if (toast) {
      toast.textContent = text;
      toast.classList.add('show');
      root.clearTimeout(liveTimer);
      liveTimer = root.setTimeout(function () { toast.classList.remove('show'); }, 2600);
    }
  }

  // Buttons and links with data-command switch pages (and other commands without arguments).
  function bindCommands() {
    root.document.addEventListener('click', function (e) {
      var el = e.target.closest && e.target.closest('[data-command]');
      if (!el || el.getAttribute('aria-current') === 'page') return;
      e.preventDefault();
      send(el.getAttribute('data-command'));
    });
  }

  // Runs the page's start-up after the document has fully loaded: the program attaches to the
  // page's script only then, and replies sent before that would be lost.
  function start(fn) {
    function go() {
      addAnnouncers();
      paintIcons(root.document);
      bindCommands();
      root.setTimeout(fn, 0);
    }
    if (root.document.readyState === 'complete') go();
    else root.addEventListener('load', go);
  }

  var api = {
    SEPARATOR: SEPARATOR,
    coalesce: coalesce,
    encodeArgument: encodeArgument,
    commandAddress: commandAddress,
    transport: defaultTransport,
    send: send,
    ask: ask,
    readArgs: readArgs,
    splitItem: splitItem,
    splitNamed: splitNamed,
    onData: onData,
    onDataPrefix: onDataPrefix,
    setData: setData,
    callback: callback,
    template: template,
    setHtml: setHtml,
    decodeText: decodeText,
    parseCount: parseCount,
    parseSize: parseSize,
    grouped: grouped,
    sizeFromKB: sizeFromKB,
    SortState: SortState,
    Pager: Pager,
    compareText: compareText,
    compareNumber: compareNumber,
    $: $,
    applyLabels: applyLabels,
    icon: icon,
    paintIcons: paintIcons,
    say: say,
    start: start
  };

  root.SetData = setData;
  return api;
});
