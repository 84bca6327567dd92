/* The code map of one project: an architecture map, a call-neighbourhood search, a summary and the
 * routes, drawn from the data embedded in this page. Nothing is fetched. */
(function () {
  "use strict";

  var timings = window.veltraTimings = { start: performance.now() };
  var data = JSON.parse(document.getElementById("veltra-data").textContent);
  timings.parsed = performance.now();
  var FONT = '"Liberation Sans", Helvetica, Arial, sans-serif';
  var FIRST_DRAW_BUDGET = 700; // elements of the first drawing (never more than 2,000)
  var EDGE_COLOURS = {
    CALLS: "#4f6d9a", HANDLES: "#c77c02", TESTS_FILE: "#2f9e62", CO_CHANGED: "#d0492d", SIMILAR_TO: "#8a63d2"
  };
  var EDGE_STYLES = { CALLS: "solid", HANDLES: "solid", TESTS_FILE: "solid", CO_CHANGED: "dashed", SIMILAR_TO: "dotted" };
  var LANGUAGE_FILLS = { Python: "#dbe8f7", JavaScript: "#fbefc4", TypeScript: "#d9e4fb", other: "#eceff3" };
  var LANGUAGES = { py: "Python", pyi: "Python", js: "JavaScript", jsx: "JavaScript", mjs: "JavaScript",
                    cjs: "JavaScript", ts: "TypeScript", tsx: "TypeScript", mts: "TypeScript", cts: "TypeScript" };

  if (typeof cytoscapeFcose === "function") cytoscape.use(cytoscapeFcose);

  var files = data.files;   // [path, definitions, isTest]
  // [local name ("Class.method"), name, label code, file index or -1, line], from the columns.
  // Built once the map is drawn (see afterFirstDraw), as the map needs none of them.
  var defs = null;
  function buildDefinitions(columns) {
    var rows = new Array(columns.text.length);
    for (var i = 0; i < rows.length; i++) {
      var parent = columns.parent[i];
      var local = parent >= 0 ? rows[parent][0] + "." + columns.text[i] : columns.text[i];
      var name = columns.names[i];
      if (name === undefined) { var dot = local.lastIndexOf("."); name = dot < 0 ? local : local.slice(dot + 1); }
      rows[i] = [local, name, columns.label[i], columns.file[i], columns.line[i]];
    }
    return rows;
  }
  var labels = data.labels;
  var $ = function (id) { return document.getElementById(id); };

  function el(tag, attributes, children) {
    var node = document.createElement(tag);
    if (attributes) Object.keys(attributes).forEach(function (key) {
      if (key === "text") node.textContent = attributes[key];
      else if (key === "className") node.className = attributes[key];
      else node.setAttribute(key, attributes[key]);
    });
    (children || []).forEach(function (child) { if (child) node.appendChild(child); });
    return node;
  }
  function baseName(path) { var slash = path.lastIndexOf("/"); return slash < 0 ? path : path.slice(slash + 1); }
  function folderOf(path) { var slash = path.lastIndexOf("/"); return slash < 0 ? "" : path.slice(0, slash); }
  function languageOf(path) {
    var name = baseName(path), dot = name.lastIndexOf(".");
    return (dot > 0 && LANGUAGES[name.slice(dot + 1)]) || "other";
  }
  function defWhere(index) {
    var def = defs[index];
    if (def[3] < 0) return "";
    return files[def[3]][0] + (def[4] ? ":" + def[4] : "");
  }
  function defLabel(index) { return labels[defs[index][2]]; }
  function isRoute(index) { return defLabel(index) === "Route"; }
  function routeParts(index) {
    // "route:{METHOD}:{path}"
    var text = defs[index][0], rest = text.indexOf(":") >= 0 ? text.slice(text.indexOf(":") + 1) : text;
    var colon = rest.indexOf(":");
    return colon < 0 ? ["", rest] : [rest.slice(0, colon), rest.slice(colon + 1)];
  }
  function defTitle(index) {
    if (isRoute(index)) { var parts = routeParts(index); return parts[0] + " " + parts[1]; }
    return defs[index][0];
  }

  // ---------------------------------------------------------------------------------------------
  // Folders

  var folders = {}; // path -> {path, name, parent, depth, folders: [], files: [], definitions, fileCount}
  function folder(path) {
    var found = folders[path];
    if (found) return found;
    var parent = path === "" ? null : folder(folderOf(path));
    found = { path: path, name: path === "" ? data.project : baseName(path), parent: parent ? parent.path : null,
              depth: parent ? parent.depth + 1 : 0, folders: [], files: [], definitions: 0, fileCount: 0 };
    folders[path] = found;
    if (parent) parent.folders.push(path);
    return found;
  }
  folder("");
  files.forEach(function (file, index) {
    var home = folder(folderOf(file[0]));
    home.files.push(index);
    for (var at = home; at; at = at.parent === null ? null : folders[at.parent]) {
      at.definitions += file[1];
      at.fileCount += 1;
    }
  });
  var folderPaths = Object.keys(folders).sort(function (a, b) {
    return folders[a].depth - folders[b].depth || (a < b ? -1 : a > b ? 1 : 0);
  });

  // ---------------------------------------------------------------------------------------------
  // The architecture map

  var expanded = { "": true };
  var shown = { CALLS: true, TESTS_FILE: false, CO_CHANGED: false, SIMILAR_TO: false };
  // Links of fewer calls than this are left out; the first drawing keeps at most EDGE_BUDGET links.
  var minCalls = 1, EDGE_BUDGET = 160;
  // Folders open on the first drawing while it shows at most this many boxes and files.
  var NODE_BUDGET = 160;
  // Graphs up to this size are laid out by force (fcose); larger ones are packed folder by folder.
  var FORCE_NODES = 160, FORCE_EDGES = 450;
  var FOLDER_PADDING = 12, FOLDER_LABEL = 16, GAP = 14;

  // Per file, its folder and the folders above it, innermost first, ending with the root "".
  var chains = files.map(function (file) {
    var chain = [], path = folderOf(file[0]);
    for (;;) { chain.push(path); if (path === "") break; path = folderOf(path); }
    return chain;
  });
  // The visible element a file is drawn in: the file itself, or its outermost closed folder.
  function unitOfFile(index, open) {
    var chain = chains[index];
    for (var i = chain.length - 1; i >= 0; i--) if (!open[chain[i]]) return "d:" + chain[i];
    return "f:" + index;
  }
  function folderId(path) { return path === "" ? undefined : "d:" + path; }
  function nodeSize(definitions) { return Math.round(Math.min(64, 16 + 5 * Math.sqrt(definitions))); }
  function collapsedSize(entry) { return Math.round(Math.min(84, 26 + 4 * Math.sqrt(entry.definitions))); }
  function folderLabel(entry) { return entry.name + "/ · " + entry.fileCount + (entry.fileCount === 1 ? " file" : " files"); }

  function buildElements(open, types) {
    var nodes = [], edges = [];
    folderPaths.forEach(function (path) {
      if (path === "") return;
      var entry = folders[path];
      if (!open[entry.parent]) return;
      if (open[path]) {
        nodes.push({ group: "nodes", classes: "folder",
                     data: { id: "d:" + path, parent: folderId(entry.parent), label: entry.name + "/", path: path } });
      } else {
        nodes.push({ group: "nodes", classes: "folder collapsed",
                     data: { id: "d:" + path, parent: folderId(entry.parent), path: path, size: collapsedSize(entry),
                             label: folderLabel(entry) } });
      }
    });
    var units = new Array(files.length);
    files.forEach(function (file, index) {
      units[index] = unitOfFile(index, open);
      if (units[index].charAt(0) !== "f") return;
      nodes.push({ group: "nodes", classes: "file" + (file[2] ? " test" : ""),
                   data: { id: "f:" + index, parent: folderId(folderOf(file[0])), label: baseName(file[0]),
                           size: nodeSize(file[1]), fill: LANGUAGE_FILLS[languageOf(file[0])], file: index } });
    });
    Object.keys(types).forEach(function (type) {
      if (!types[type]) return;
      var merged = {};
      (data.fileEdges[type] || []).forEach(function (edge) {
        var source = units[edge[0]], target = units[edge[1]];
        if (source === target) return;
        var id = type + ":" + source + ">" + target;
        var entry = merged[id];
        if (!entry) {
          entry = merged[id] = { group: "edges", classes: "map-edge " + type,
                                 data: { id: id, source: source, target: target, type: type, count: 0,
                                         fileToFile: source.charAt(0) === "f" && target.charAt(0) === "f" } };
          edges.push(entry);
        }
        entry.data.count += edge[2];
      });
    });
    edges = edges.filter(function (edge) { return edge.data.type !== "CALLS" || edge.data.count >= minCalls; });
    var strongest = edges.reduce(function (most, edge) { return Math.max(most, edge.data.count); }, 1);
    edges.forEach(function (edge) {
      var weight = Math.log(1 + edge.data.count) / Math.log(1 + strongest);
      edge.data.width = Math.round((1 + 5 * weight) * 10) / 10;
      edge.data.alpha = Math.round((0.15 + 0.65 * weight) * 100) / 100;
    });
    return nodes.concat(edges);
  }

  // What a drawing with `open` folders holds, without building it: its nodes, and the call count of
  // each link between two drawn elements.
  var folderNumber = {};
  folderPaths.forEach(function (path, position) { folderNumber[path] = files.length + position; });
  function drawingSize(open) {
    var nodes = 0, units = new Array(files.length), links = new Map();
    folderPaths.forEach(function (path) { if (path !== "" && open[folders[path].parent]) nodes++; });
    files.forEach(function (file, index) {
      var chain = chains[index], unit = index;
      for (var i = chain.length - 1; i >= 0; i--) if (!open[chain[i]]) { unit = folderNumber[chain[i]]; break; }
      units[index] = unit;
      if (unit === index) nodes++;
    });
    var width = files.length + folderPaths.length;
    data.fileEdges.CALLS.forEach(function (edge) {
      var source = units[edge[0]], target = units[edge[1]];
      if (source === target) return;
      var key = source * width + target;
      links.set(key, (links.get(key) || 0) + edge[2]);
    });
    return { nodes: nodes, links: Array.from(links.values()) };
  }
  // The smallest call count that keeps at most EDGE_BUDGET of these links.
  function thresholdFor(links) {
    if (links.length <= EDGE_BUDGET) return 1;
    var counts = links.slice().sort(function (a, b) { return b - a; });
    return counts[EDGE_BUDGET] + 1;
  }
  function fits(open) {
    var size = drawingSize(open);
    return size.nodes <= NODE_BUDGET && size.nodes + Math.min(size.links.length, EDGE_BUDGET) <= FIRST_DRAW_BUDGET;
  }

  // Opens folders from the top while the drawing stays within the budget: whole levels first, then
  // single folders of the next level, smallest first.
  function firstExpansion() {
    var open = { "": true };
    var maxDepth = folderPaths.reduce(function (deepest, path) { return Math.max(deepest, folders[path].depth); }, 0);
    for (var depth = 1; depth <= maxDepth; depth++) {
      var level = folderPaths.filter(function (path) { return folders[path].depth === depth && open[folders[path].parent]; });
      if (!level.length) break;
      var trial = Object.assign({}, open);
      level.forEach(function (path) { trial[path] = true; });
      if (fits(trial)) { open = trial; continue; }
      level.sort(function (a, b) { return folders[a].fileCount - folders[b].fileCount; });
      for (var i = 0; i < level.length; i++) {
        var single = Object.assign({}, open);
        single[level[i]] = true;
        if (fits(single)) open = single;
        else break;
      }
      break;
    }
    return open;
  }

  // ----- the packed layout: every open folder a box of rows holding its folders, then its files

  var measureMap = document.createElement("canvas").getContext("2d");
  function textWidth(text, size, bold) {
    measureMap.font = (bold ? "600 " : "") + size + "px " + FONT;
    return measureMap.measureText(text).width;
  }
  function packedPositions() {
    var positions = {}, aspect = 1.3;
    // The size of what a folder holds, with each item's place relative to the content's top left.
    function measure(path) {
      var entry = folders[path], items = [];
      entry.folders.slice().sort(function (a, b) { return folders[b].definitions - folders[a].definitions || (a < b ? -1 : 1); })
        .forEach(function (child) {
          if (expanded[child]) {
            var inner = measure(child);
            var labelWidth = textWidth(folders[child].name + "/", 11, true);
            items.push({ box: inner, id: "d:" + child,
                         w: Math.max(inner.w, labelWidth) + 2 * FOLDER_PADDING,
                         h: inner.h + 2 * FOLDER_PADDING + FOLDER_LABEL });
          } else {
            var size = collapsedSize(folders[child]);
            var label = Math.min(150, textWidth(folderLabel(folders[child]), 10, false));
            items.push({ id: "d:" + child, size: size, w: Math.max(size, label), h: size + 16 });
          }
        });
      entry.files.slice().sort(function (a, b) { return files[b][1] - files[a][1] || a - b; }).forEach(function (index) {
        var size = nodeSize(files[index][1]);
        var label = Math.min(120, textWidth(baseName(files[index][0]), 10, false));
        items.push({ id: "f:" + index, size: size, w: Math.max(size, label), h: size + 16 });
      });
      var area = items.reduce(function (sum, item) { return sum + (item.w + GAP) * (item.h + GAP); }, 0);
      var widest = items.reduce(function (most, item) { return Math.max(most, item.w); }, 0);
      var rowWidth = Math.max(widest, Math.sqrt(area * (path === "" ? aspect : 1.6)));
      var x = 0, y = 0, rowHeight = 0, width = 0;
      items.forEach(function (item) {
        if (x > 0 && x + item.w > rowWidth) { y += rowHeight + GAP; x = 0; rowHeight = 0; }
        item.x = x; item.y = y;
        x += item.w + GAP;
        rowHeight = Math.max(rowHeight, item.h);
        width = Math.max(width, x - GAP);
      });
      return { items: items, w: Math.max(width, 1), h: Math.max(y + rowHeight, 1) };
    }
    function place(box, left, top) {
      box.items.forEach(function (item) {
        if (item.box) {
          // The box's content starts inside its padding, below its label.
          place(item.box, left + item.x + FOLDER_PADDING, top + item.y + FOLDER_LABEL + FOLDER_PADDING);
        } else {
          positions[item.id] = { x: left + item.x + item.w / 2, y: top + item.y + item.size / 2 };
        }
      });
    }
    var stage = $("map");
    aspect = Math.max(0.8, Math.min(2.2, (stage.clientWidth || 1100) / (stage.clientHeight || 800)));
    place(measure(""), 0, 0);
    return positions;
  }

  function forceLayout(randomize) {
    return { name: typeof cytoscapeFcose === "function" ? "fcose" : "cose", quality: "default",
             randomize: randomize, animate: false, fit: true, padding: 36, nodeDimensionsIncludeLabels: true,
             packComponents: true, idealEdgeLength: 75, nodeRepulsion: 6500, nestingFactor: 0.15,
             numIter: 2500, tile: true };
  }
  // Whether two boxes with the same parent overlap (a force layout may push folders into each other).
  function siblingsOverlap() {
    var byParent = {};
    map.nodes().forEach(function (node) {
      var parent = node.data("parent") || "";
      (byParent[parent] = byParent[parent] || []).push(node.boundingBox({ includeLabels: false }));
    });
    return Object.keys(byParent).some(function (parent) {
      var boxes = byParent[parent];
      for (var i = 0; i < boxes.length; i++) {
        for (var j = i + 1; j < boxes.length; j++) {
          var a = boxes[i], b = boxes[j];
          if (a.x1 < b.x2 - 2 && b.x1 < a.x2 - 2 && a.y1 < b.y2 - 2 && b.y1 < a.y2 - 2) return true;
        }
      }
      return false;
    });
  }
  function packedLayout() {
    var positions = packedPositions();
    return map.nodes().filter(function (node) { return !node.isParent(); }).layout({
      name: "preset", fit: true, padding: 36, animate: false,
      positions: function (node) { return positions[node.id()] || { x: 0, y: 0 }; } });
  }
  // Small drawings are laid out by force, and packed when that leaves boxes on top of each other;
  // large ones are packed folder by folder at once.
  function runLayout(randomize, done) {
    var leaves = map.nodes().filter(function (node) { return !node.isParent(); }).length;
    var finish = function () { if (done) done(); };
    if (leaves <= FORCE_NODES && map.edges().length <= FORCE_EDGES) {
      var force = map.layout(forceLayout(randomize));
      timings.layout = "force";
      force.one("layoutstop", function () {
        if (!siblingsOverlap()) return finish();
        timings.layout = "force, then packed";
        var packed = packedLayout();
        packed.one("layoutstop", finish);
        packed.run();
      });
      force.run();
    } else {
      var packed = packedLayout();
      timings.layout = "packed";
      packed.one("layoutstop", finish);
      packed.run();
    }
  }

  // Makes the map show the folders in `expanded` and the edge types in `shown`, keeping what stays.
  function syncMap(relayout, done) {
    var wanted = buildElements(expanded, shown);
    if (map.elements().empty()) {
      map.add(wanted);
    } else {
      var wantedIds = {};
      wanted.forEach(function (element) { wantedIds[element.data.id] = true; });
      var anchor = {};
      map.batch(function () {
        map.nodes().forEach(function (node) {
          if (!wantedIds[node.id()] && node.data("parent")) anchor[node.data("parent")] = node.position();
        });
        map.elements().filter(function (element) { return !wantedIds[element.id()]; }).remove();
        wanted.forEach(function (element) {
          var existing = map.getElementById(element.data.id);
          if (existing.nonempty()) {
            var update = Object.assign({}, element.data);
            delete update.parent; delete update.source; delete update.target;
            existing.data(update);
            existing.classes(element.classes);
            if (element.group === "nodes" && (existing.data("parent") || undefined) !== element.data.parent) {
              existing.move({ parent: element.data.parent === undefined ? null : element.data.parent });
            }
          } else {
            if (element.group === "nodes") {
              var home = element.data.parent && map.getElementById(element.data.parent);
              var at = home && home.nonempty() ? home.position() : anchor[element.data.parent];
              if (at) element.position = { x: at.x + (Math.random() - 0.5) * 40, y: at.y + (Math.random() - 0.5) * 40 };
            }
            map.add(element);
          }
        });
      });
    }
    if (relayout) runLayout(false, done);
    else if (done) done();
  }

  var mapStyle = [
    { selector: "node", style: { "font-size": 10, "font-family": FONT, color: "#1f2933", "min-zoomed-font-size": 6 } },
    { selector: "node.file", style: {
      shape: "round-rectangle", width: "data(size)", height: "data(size)", "background-color": "data(fill)",
      "border-width": 1, "border-color": "#8193ab", label: "data(label)", "text-valign": "bottom",
      "text-margin-y": 3, "text-max-width": 120, "text-wrap": "ellipsis" } },
    { selector: "node.file.test", style: { "border-color": "#2f9e62", "border-style": "dashed", "border-width": 2 } },
    { selector: "node.folder", style: {
      shape: "round-rectangle", "background-color": "#ffffff", "background-opacity": 0.7, "border-width": 1,
      "border-color": "#b9c4d0", label: "data(label)", "text-valign": "top", "text-halign": "center",
      "font-weight": 600, "font-size": 11, color: "#3e4c59", padding: FOLDER_PADDING } },
    { selector: "node.folder.collapsed", style: {
      width: "data(size)", height: "data(size)", "background-color": "#e4e9f0", "background-opacity": 1,
      "border-width": 2, "border-color": "#7b8ba1", "text-valign": "bottom", "text-margin-y": 3, "font-size": 10, padding: 0,
      "text-max-width": 150, "text-wrap": "ellipsis" } },
    { selector: "node:selected", style: { "border-color": "#2f5d9b", "border-width": 3 } },
    { selector: "edge", style: {
      width: "data(width)", "curve-style": "straight", "target-arrow-shape": "triangle", "arrow-scale": 0.8,
      opacity: "data(alpha)" } },
    { selector: "edge.highlight", style: { opacity: 1, "z-index": 10 } }
  ];
  Object.keys(EDGE_COLOURS).forEach(function (type) {
    mapStyle.push({ selector: "edge." + type, style: {
      "line-color": EDGE_COLOURS[type], "target-arrow-color": EDGE_COLOURS[type], "line-style": EDGE_STYLES[type] } });
  });

  window.veltraGraphs = {};
  var map = window.veltraGraphs.map = cytoscape({
    container: $("map"), style: mapStyle, wheelSensitivity: 0.3, minZoom: 0.03, maxZoom: 4,
    hideEdgesOnViewport: files.length > 400, textureOnViewport: files.length > 400
  });

  function describeMap() {
    var drawnFiles = map.nodes(".file").length;
    var closed = map.nodes(".collapsed").length;
    $("map-hint").textContent = (closed
      ? drawnFiles + " of " + files.length + " files shown; click a grey folder to open it, double-click an open folder to close it."
      : "All " + files.length + " files shown; double-click a folder to close it.") +
      (minCalls > 1 ? " Call links of fewer than " + minCalls + " calls are hidden." : "");
  }

  function afterPaint(callback) {
    requestAnimationFrame(function () { requestAnimationFrame(callback); });
  }

  function firstDraw() {
    timings.drawing = performance.now();
    expanded = firstExpansion();
    minCalls = thresholdFor(drawingSize(expanded).links);
    $("min-calls").value = minCalls;
    timings.expanded = performance.now();
    syncMap(false);
    timings.added = performance.now();
    runLayout(true, function () {
      timings.laidOut = performance.now();
      describeMap();
      afterPaint(function () {
        window.veltraReady = {
          files: map.nodes(".file").length,
          edges: map.edges(".CALLS").filter(function (edge) { return edge.data("fileToFile"); }).length
        };
        timings.ready = performance.now();
        afterFirstDraw();
        document.documentElement.setAttribute("data-ready", "true");
      });
    });
  }

  map.on("tap", "node.collapsed", function (event) {
    expanded[event.target.data("path")] = true;
    hideTip();
    syncMap(true, describeMap);
  });
  map.on("dbltap", "node.folder", function (event) {
    var path = event.target.data("path");
    if (!expanded[path]) return;
    Object.keys(expanded).forEach(function (open) {
      if (open === path || open.indexOf(path + "/") === 0) delete expanded[open];
    });
    hideTip();
    syncMap(true, describeMap);
  });
  map.on("tap", "node.file", function (event) { showFileDetails(event.target.data("file")); });
  map.on("mouseover", "node.file", function (event) {
    var index = event.target.data("file");
    showTip(event, files[index][0], files[index][1] + " definitions");
    event.target.connectedEdges().addClass("highlight");
  });
  map.on("mouseout", "node.file", function (event) { hideTip(); event.target.connectedEdges().removeClass("highlight"); });
  map.on("mouseover", "node.folder", function (event) {
    var entry = folders[event.target.data("path")];
    showTip(event, entry.path + "/", entry.fileCount + " files, " + entry.definitions + " definitions");
  });
  map.on("mouseout", "node.folder", hideTip);
  map.on("mouseover", "edge.map-edge", function (event) {
    var edge = event.target;
    showTip(event, edge.source().data("label") + " → " + edge.target().data("label"),
            edge.data("count") + " " + edge.data("type").toLowerCase().replace("_", " ") + " link" + (edge.data("count") === 1 ? "" : "s"));
  });
  map.on("mouseout", "edge.map-edge", hideTip);

  Array.prototype.forEach.call(document.querySelectorAll("input[data-edge]"), function (box) {
    box.addEventListener("change", function () {
      shown[box.getAttribute("data-edge")] = box.checked;
      syncMap(false);
    });
  });
  $("min-calls").addEventListener("change", function () {
    var value = parseInt($("min-calls").value, 10);
    minCalls = value >= 1 ? value : 1;
    $("min-calls").value = minCalls;
    syncMap(false, describeMap);
  });
  $("fit").addEventListener("click", function () { (focusShown ? focusGraph : map).fit(undefined, 24); });
  $("collapse-all").addEventListener("click", function () {
    expanded = { "": true };
    syncMap(true, describeMap);
  });

  // ---------------------------------------------------------------------------------------------
  // Hover tips

  function showTip(event, title, detail) {
    var tip = $("tip");
    tip.textContent = "";
    tip.appendChild(document.createTextNode(title));
    if (detail) tip.appendChild(el("span", { className: "at", text: detail }));
    var point = event.renderedPosition || (event.target.renderedPosition && event.target.renderedPosition()) || { x: 0, y: 0 };
    tip.style.left = Math.max(4, point.x + 14) + "px";
    tip.style.top = Math.max(4, point.y + 14) + "px";
    tip.hidden = false;
  }
  function hideTip() { $("tip").hidden = true; }

  // ---------------------------------------------------------------------------------------------
  // Details of a file

  var defsByFile = null;
  function definitionsOf(fileIndex) {
    if (!defsByFile) {
      defsByFile = {};
      defs.forEach(function (def, index) {
        if (def[3] >= 0) (defsByFile[def[3]] = defsByFile[def[3]] || []).push(index);
      });
    }
    return defsByFile[fileIndex] || [];
  }
  function focusLink(index, text) {
    var link = el("button", { type: "button", className: "linkish", text: text || defTitle(index) });
    link.addEventListener("click", function () { showFocus(index); });
    return link;
  }
  function showFileDetails(index) {
    var box = $("details");
    box.textContent = "";
    var inner = definitionsOf(index).filter(function (def) { return !isRoute(def); });
    box.appendChild(el("h3", { text: files[index][0] }));
    box.appendChild(el("div", { className: "muted", text: languageOf(files[index][0]) + " · " + files[index][1] + " definitions" }));
    var list = el("ul");
    inner.slice(0, 25).forEach(function (def) {
      list.appendChild(el("li", null, [focusLink(def), el("span", { className: "muted", text: " " + defLabel(def).toLowerCase() })]));
    });
    if (inner.length > 25) list.appendChild(el("li", { className: "muted", text: "and " + (inner.length - 25) + " more" }));
    box.appendChild(list);
  }

  // ---------------------------------------------------------------------------------------------
  // The call neighbourhood of one function

  var outgoing = null, incoming = null; // per definition: flat [neighbour, type, ...]
  function adjacency() {
    if (outgoing) return;
    outgoing = new Array(defs.length);
    incoming = new Array(defs.length);
    Object.keys(data.defEdges).forEach(function (type) {
      var flat = data.defEdges[type];
      for (var i = 0; i + 1 < flat.length; i += 2) {
        (outgoing[flat[i]] = outgoing[flat[i]] || []).push(flat[i + 1], type);
        (incoming[flat[i + 1]] = incoming[flat[i + 1]] || []).push(flat[i], type);
      }
    });
  }
  // Breadth first along one direction: definition -> distance, within `depth` steps.
  function reach(start, lists, depth) {
    var distance = {}, queue = [start];
    distance[start] = 0;
    for (var head = 0; head < queue.length; head++) {
      var at = queue[head];
      if (distance[at] >= depth) continue;
      var list = lists[at] || [];
      for (var i = 0; i < list.length; i += 2) {
        if (distance[list[i]] === undefined) { distance[list[i]] = distance[at] + 1; queue.push(list[i]); }
      }
    }
    return distance;
  }

  var focusGraph = null, focusShown = false, MAX_PER_COLUMN = 30;
  var focusStyle = [
    { selector: "node", style: {
      shape: "round-rectangle", width: "data(width)", height: 26, label: "data(label)", "font-size": 11,
      "font-family": FONT,
      "text-valign": "center", "text-halign": "center", "background-color": "#dbe8f7", "border-width": 1,
      "border-color": "#4f6d9a", color: "#1f2933" } },
    { selector: "node.caller", style: { "background-color": "#fde9c8", "border-color": "#c98a1b" } },
    { selector: "node.route", style: { "background-color": "#ffffff", "border-color": "#c77c02", "border-width": 2 } },
    { selector: "node.more", style: { "background-color": "#ffffff", "border-style": "dashed", "border-color": "#9aa5b1",
                                      color: "#616e7c", "font-style": "italic" } },
    { selector: "node.picked", style: { "background-color": "#243b53", "border-color": "#243b53", color: "#ffffff", "font-weight": 600 } },
    { selector: "edge", style: {
      width: 1.6, "curve-style": "bezier", "target-arrow-shape": "triangle", "arrow-scale": 0.8, opacity: 0.85,
      "line-color": EDGE_COLOURS.CALLS, "target-arrow-color": EDGE_COLOURS.CALLS } },
    { selector: "edge.HANDLES", style: { "line-color": EDGE_COLOURS.HANDLES, "target-arrow-color": EDGE_COLOURS.HANDLES } },
    // Links within one column bend out of it instead of running over its boxes.
    { selector: "edge.arc", style: { "curve-style": "unbundled-bezier", "control-point-distances": 70,
                                     "control-point-weights": 0.5 } }
  ];

  var measure = document.createElement("canvas").getContext("2d");
  function labelWidth(text, bold) {
    measure.font = (bold ? "600 " : "") + "11px " + FONT;
    return Math.ceil(measure.measureText(text).width) + 18;
  }

  function showFocus(index) {
    adjacency();
    var callees = reach(index, outgoing, 2), callers = reach(index, incoming, 2);
    var column = {};
    Object.keys(callers).forEach(function (key) { column[key] = -callers[key]; });
    Object.keys(callees).forEach(function (key) { column[key] = callees[key]; });
    column[index] = 0;
    var members = Object.keys(column).map(Number).sort(function (a, b) {
      return column[a] - column[b] || (defs[a][0] < defs[b][0] ? -1 : defs[a][0] > defs[b][0] ? 1 : a - b);
    });
    // Columns left to right: callers two calls away, callers, the function, callees, their callees.
    // The outer columns follow the order of what they are linked to in the inner ones. A column holds
    // at most MAX_PER_COLUMN boxes (the most called first when it is cut) and a note of the others.
    var byColumn = { "-2": [], "-1": [], "0": [], "1": [], "2": [] }, hidden = {};
    members.forEach(function (member) { byColumn[column[member]].push(member); });
    var callerCount = function (member) { return (incoming[member] || []).length; };
    function cut(col) {
      var list = byColumn[col];
      if (list.length <= MAX_PER_COLUMN) return;
      list.sort(function (a, b) { return callerCount(b) - callerCount(a) || a - b; });
      hidden[col] = list.length - MAX_PER_COLUMN;
      list.slice(MAX_PER_COLUMN).forEach(function (member) { delete column[member]; });
      byColumn[col] = list.slice(0, MAX_PER_COLUMN).sort(function (a, b) {
        return defs[a][0] < defs[b][0] ? -1 : defs[a][0] > defs[b][0] ? 1 : a - b;
      });
    }
    [-1, 1].forEach(function (inner) {
      cut(inner);
      var place = {};
      byColumn[inner].forEach(function (member, position) { place[member] = position; });
      var centre = function (member) {
        var sum = 0, count = 0;
        [outgoing[member] || [], incoming[member] || []].forEach(function (list) {
          for (var i = 0; i < list.length; i += 2) {
            if (place[list[i]] !== undefined) { sum += place[list[i]]; count++; }
          }
        });
        return count ? sum / count : Infinity;
      };
      var outer = byColumn[2 * inner], centres = {};
      outer.forEach(function (member) { centres[member] = centre(member); });
      outer.sort(function (a, b) { return centres[a] - centres[b] || (defs[a][0] < defs[b][0] ? -1 : 1); });
      if (outer.length > MAX_PER_COLUMN) {
        hidden[2 * inner] = outer.length - MAX_PER_COLUMN;
        outer.slice(MAX_PER_COLUMN).forEach(function (member) { delete column[member]; });
        byColumn[2 * inner] = outer.slice(0, MAX_PER_COLUMN);
      }
    });
    members = [].concat(byColumn["-2"], byColumn["-1"], byColumn["0"], byColumn["1"], byColumn["2"]);
    var rows = {}, widest = {}, elements = [];
    var moreLabel = function (col) {
      return "+" + hidden[col] + " more " + (col < 0 ? "callers" : "callees");
    };
    members.forEach(function (member) {
      var col = column[member];
      rows[col] = (rows[col] || 0) + 1;
      widest[col] = Math.max(widest[col] || 0, labelWidth(defTitle(member), member === index));
    });
    Object.keys(hidden).forEach(function (col) {
      rows[col] += 1;
      widest[col] = Math.max(widest[col], labelWidth(moreLabel(Number(col)), false));
    });
    var left = {}, x = 0;
    [-2, -1, 0, 1, 2].forEach(function (col) {
      if (!rows[col]) return;
      left[col] = x + widest[col] / 2;
      x += widest[col] + 90;
    });
    var placed = {};
    members.forEach(function (member) {
      var col = column[member];
      placed[col] = (placed[col] || 0) + 1;
      var classes = member === index ? "picked" : isRoute(member) ? "route" : col < 0 ? "caller" : "callee";
      elements.push({ group: "nodes", classes: classes,
                      data: { id: "n" + member, def: member, label: defTitle(member),
                              width: labelWidth(defTitle(member), member === index) },
                      position: { x: left[col], y: (placed[col] - (rows[col] + 1) / 2) * 40 } });
    });
    Object.keys(hidden).forEach(function (key) {
      var col = Number(key);
      elements.push({ group: "nodes", classes: "more",
                      data: { id: "more" + col, label: moreLabel(col), width: labelWidth(moreLabel(col), false) },
                      position: { x: left[col], y: (rows[col] - (rows[col] + 1) / 2) * 40 } });
    });
    members.forEach(function (member) {
      var list = outgoing[member] || [];
      for (var i = 0; i < list.length; i += 2) {
        if (column[list[i]] === undefined) continue;
        elements.push({ group: "edges", classes: list[i + 1] + (column[list[i]] === column[member] ? " arc" : ""),
                        data: { id: "e" + member + ">" + list[i] + ":" + list[i + 1], source: "n" + member,
                                target: "n" + list[i], type: list[i + 1] } });
      }
    });

    if (focusGraph) focusGraph.destroy();
    $("focus").hidden = false;
    $("map").hidden = true;
    focusShown = true;
    $("map-controls").hidden = true;
    $("focus-controls").hidden = false;
    $("focus-title").textContent = defTitle(index) + (defWhere(index) ? "  (" + defWhere(index) + ")" : "");
    focusGraph = cytoscape({ container: $("focus"), style: focusStyle, elements: elements,
                             layout: { name: "preset", fit: true, padding: 30 }, minZoom: 0.05, maxZoom: 3,
                             wheelSensitivity: 0.3 });
    focusGraph.on("mouseover", "node", function (event) {
      var def = event.target.data("def");
      if (def === undefined) return;
      showTip(event, defs[def][0], defWhere(def) || defLabel(def));
    });
    focusGraph.on("mouseout", "node", hideTip);
    focusGraph.on("tap", "node", function (event) {
      var def = event.target.data("def");
      if (def !== undefined && def !== index) showFocus(def);
    });
    window.veltraGraphs.focus = focusGraph;
    afterPaint(function () {
      window.veltraFocus = { name: defs[index][0], where: defWhere(index),
                             nodes: focusGraph.nodes().not(".more").length, edges: focusGraph.edges().length,
                             hidden: Object.keys(hidden).reduce(function (sum, col) { return sum + hidden[col]; }, 0) };
    });
  }

  function showMap() {
    hideTip();
    focusShown = false;
    $("focus").hidden = true;
    $("map").hidden = false;
    $("focus-controls").hidden = true;
    $("map-controls").hidden = false;
    map.resize();
  }
  $("back").addEventListener("click", showMap);

  // ---------------------------------------------------------------------------------------------
  // The search box

  var searchable = null;
  function candidates(text) {
    if (!searchable) {
      searchable = defs.map(function (def) { return def[1].toLowerCase(); });
      adjacency();
    }
    var needle = text.trim().toLowerCase();
    if (!needle || !defs) return [];
    var dotted = needle.indexOf(".") >= 0;
    var ranked = [];
    for (var i = 0; i < defs.length; i++) {
      if (isRoute(i)) continue;
      var name = searchable[i], rank;
      if (name === needle) rank = 0;
      else if (name.indexOf(needle) === 0) rank = 1;
      else if (name.indexOf(needle) > 0) rank = 2;
      else if (dotted && defs[i][0].toLowerCase().indexOf(needle) >= 0) rank = 1;
      else continue;
      var label = defLabel(i), file = defs[i][3];
      ranked.push([rank, label === "Function" || label === "Method" ? 0 : 1, file >= 0 && files[file][2] ? 1 : 0,
                   -((incoming[i] || []).length), defs[i][0].length, i]);
      if (ranked.length > 5000) break;
    }
    ranked.sort(function (a, b) {
      for (var k = 0; k < a.length; k++) if (a[k] !== b[k]) return a[k] - b[k];
      return 0;
    });
    return ranked.slice(0, 30).map(function (entry) { return entry[5]; });
  }

  var input = $("search"), list = $("suggestions"), offered = [], active = -1;
  function renderSuggestions() {
    list.textContent = "";
    offered.forEach(function (def, position) {
      var item = el("li", { role: "option", "aria-selected": position === active ? "true" : "false" }, [
        document.createTextNode(defs[def][0]),
        el("span", { className: "kind", text: defLabel(def).toLowerCase() }),
        el("span", { className: "where", text: defWhere(def) })
      ]);
      item.addEventListener("mousedown", function (event) { event.preventDefault(); pick(def); });
      list.appendChild(item);
    });
    list.hidden = offered.length === 0;
    input.setAttribute("aria-expanded", offered.length ? "true" : "false");
  }
  function pick(def) {
    offered = [];
    active = -1;
    renderSuggestions();
    input.value = defs[def][0];
    showFocus(def);
  }
  input.addEventListener("input", function () {
    offered = candidates(input.value);
    active = offered.length ? 0 : -1;
    renderSuggestions();
  });
  input.addEventListener("keydown", function (event) {
    if (event.key === "ArrowDown" && offered.length) { active = (active + 1) % offered.length; renderSuggestions(); event.preventDefault(); }
    else if (event.key === "ArrowUp" && offered.length) { active = (active + offered.length - 1) % offered.length; renderSuggestions(); event.preventDefault(); }
    else if (event.key === "Enter") {
      if (!offered.length) offered = candidates(input.value);
      if (offered.length) pick(offered[Math.max(0, active)]);
      event.preventDefault();
    } else if (event.key === "Escape") { offered = []; renderSuggestions(); }
  });
  input.addEventListener("blur", function () { offered = []; renderSuggestions(); });

  // ---------------------------------------------------------------------------------------------
  // Summary and routes, filled in once the map is drawn.

  function afterFirstDraw() {
    defs = buildDefinitions(data.defs);

    function fillTable(table, rows) {
      table.textContent = "";
      if (!rows.length) { table.appendChild(el("tr", null, [el("td", { className: "empty", text: "none found" })])); return; }
      rows.forEach(function (row) {
        table.appendChild(el("tr", null, [el("td", null, [row[0]]), el("td", { className: "n", text: row[1] })]));
      });
    }
    var summary = data.summary;
    fillTable($("languages"), summary.languages.map(function (entry) {
      return [document.createTextNode(entry[0]), entry[1] + (entry[1] === 1 ? " file" : " files")];
    }));
    fillTable($("hot-functions"), summary.hotFunctions.map(function (entry) {
      return [focusLink(entry[0]), entry[1] + (entry[1] === 1 ? " caller" : " callers")];
    }));
    fillTable($("hot-files"), summary.hotFiles.map(function (entry) {
      return [document.createTextNode(files[entry[0]][0]), entry[1] + (entry[1] === 1 ? " call" : " calls")];
    }));
    var entryList = $("entry-points");
    summary.entryPoints.forEach(function (entry) {
      entryList.appendChild(el("li", null, entry[0] === "file"
        ? [document.createTextNode(files[entry[1]][0])]
        : [focusLink(entry[1]), el("span", { className: "muted", text: " " + defWhere(entry[1]) })]));
    });
    if (summary.entryPointCount > summary.entryPoints.length) {
      entryList.appendChild(el("li", { className: "muted", text: "and " + (summary.entryPointCount - summary.entryPoints.length) + " more" }));
    }
    if (!summary.entryPoints.length) entryList.appendChild(el("li", { className: "empty", text: "none found" }));

    var routeBody = document.querySelector("#route-table tbody");
    var handles = data.defEdges.HANDLES || [];
    var routeRows = [];
    for (var h = 0; h + 1 < handles.length; h += 2) {
      var parts = routeParts(handles[h + 1]);
      routeRows.push([parts[1], parts[0], handles[h]]);
    }
    routeRows.sort(function (a, b) { return a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0; });
    routeRows.forEach(function (row) {
      routeBody.appendChild(el("tr", null, [
        el("td", { className: "method", text: row[1] }), el("td", { text: row[0] }),
        el("td", null, [focusLink(row[2], defs[row[2]][0])]), el("td", { className: "muted", text: defWhere(row[2]) })
      ]));
    });
    if (!routeRows.length) routeBody.appendChild(el("tr", null, [el("td", { className: "empty", colspan: "4", text: "No routes found." })]));

    var callCount = (data.defEdges.CALLS || []).length / 2;
    $("stats").textContent = files.length + " files · " + defs.length + " definitions · " + callCount + " calls";
    timings.tables = performance.now();
  }

  firstDraw();
})();
