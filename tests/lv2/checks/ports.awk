# The one table of how a pin becomes an LV2 port or parameter, applied to both sides of the
# comparison that tests/lv2/checks/ports.sh makes: what `wvhost info` says of each deliverable's
# pins, and what `lv2info` and the bundle's Turtle say of each plug-in's ports. Both sides are
# written as one line per port or parameter:
#   port|SYMBOL|NAME|TYPE|DIRECTION|PROPERTIES|MINIMUM|MAXIMUM|DEFAULT|SCALE POINTS
#   param|SYMBOL|RANGE|ACCESS
# and the two lists must be equal. A symbol is the pin's name in lower case, "%" read as
# "percent" and every run of other characters an underscore.
#
#   data type    becomes                      properties           range               default
#   DT_FSAMPLE   CVPort (AudioPort in a twin)  -                    list text's first   default / 10
#                                                                   two numbers / 10    (inputs)
#   DT_ENUM      ControlPort                  integer enumeration  lowest..highest     default
#                                                                   choice, a scale
#                                                                   point each
#   DT_INT       ControlPort                  integer              -2^24..2^24         default or 0
#                and an atom:Int parameter
#   DT_BOOL      ControlPort                  integer toggled      0..1                default or 0
#   DT_FLOAT     ControlPort                  -                    -                   default or 0
#   DT_TEXT      an atom:String parameter
#   IO_PRIVATE pins and inputs fed inside the plug-in become nothing. A plug-in with a parameter
#   or a panel has the atom ports "control" (input) and "notify" (output).
#   Parameters of inputs and of outputs only an editor writes are writable, others readable.
#
# Modes (-v mode=...):
#   expect   reads `wvhost info` outputs, one per unit, each preceded by a line
#            "unit NAME PREFIX TWIN FED" (PREFIX 1 when symbols start with the unit's name, TWIN 1
#            for an audio twin, FED the pins fed inside the plug-in, comma-separated, or "-"),
#            and a line "panel 1" when the plug-in shows a panel
#   lv2info  reads `lv2info URI` followed by a line "ntriples" and the plug-in's Turtle as
#            N-Triples (serdi), for the ranges and defaults lv2info does not print for CV ports
#            and for the parameters

function symbol(name,    s) {
  s = tolower(name)
  gsub(/%/, " percent ", s)
  gsub(/[^a-z0-9]+/, "_", s)
  sub(/^_+/, "", s)
  sub(/_+$/, "", s)
  if (s == "" || s ~ /^[0-9]/) s = "pin_" s
  return s
}
function num(x) { return sprintf("%f", x) }
function field(line, start, width,    s) {
  s = substr(line, start, width)
  sub(/^ +/, "", s)
  sub(/ +$/, "", s)
  return s
}
function unquote(s) {
  if (s == "(none)") return ""
  sub(/^"/, "", s)
  sub(/" \(.*\)$/, "", s)
  sub(/"$/, "", s)
  return s
}
function sort_points(list,    n, items, i, j, t, out) {
  if (list == "") return ""
  n = split(list, items, ";")
  for (i = 1; i <= n; i++)
    for (j = i + 1; j <= n; j++)
      if (items[j] + 0 < items[i] + 0) { t = items[i]; items[i] = items[j]; items[j] = t }
  out = items[1]
  for (i = 2; i <= n; i++) out = out ";" items[i]
  return out
}

# --- expect ------------------------------------------------------------------------------------
function expect_pin(idx, name, dir, type, flags, def, list,
                    sym, label, direction, props, min, max, dflt, points, n, items, i, kv, lo, hi,
                    a, b, r, access) {
  if (flags ~ /IO_PRIVATE/) return
  if (dir != "DR_OUT" && ("," fed ",") ~ ("," name ",")) return
  sym = (prefix ? unit "_" : "") symbol(name)
  label = (prefix ? unit " " : "") name
  direction = dir == "DR_OUT" ? "Output" : "Input"
  access = (dir != "DR_OUT" || (flags ~ /IO_UI_COMMUNICATION/ && flags !~ /IO_UI_SHARED/)) ? "writable" : "readable"
  if (type == "DT_TEXT") { params[++nparams] = "param|" sym "|String|" access; return }
  if (type == "DT_INT") params[++nparams] = "param|" sym "|Int|" access
  props = "-"; min = "-"; max = "-"; dflt = "-"; points = ""
  if (type == "DT_FSAMPLE") {
    kind = twin ? "AudioPort" : "CVPort"
    if (split(list, r, ",") >= 2) {
      a = r[1] / 10; b = r[2] / 10
      min = num(a < b ? a : b); max = num(a < b ? b : a)
    }
    if (def != "" && direction == "Input") dflt = num(def / 10)
  } else {
    kind = "ControlPort"
    if (type == "DT_ENUM") {
      props = "enumeration integer"
      if (list ~ /^range /) {
        split(substr(list, 7), r, ",")
        lo = r[1] + 0; hi = r[2] + 0
        for (i = lo; i <= hi; i++) points = points (points == "" ? "" : ";") num(i) "=" i
      } else {
        n = split(list, items, ",")
        lo = ""; hi = ""
        for (i = 1; i <= n; i++) {
          split(items[i], kv, "=")
          points = points (points == "" ? "" : ";") num(kv[2]) "=" kv[1]
          if (lo == "" || kv[2] + 0 < lo) lo = kv[2] + 0
          if (hi == "" || kv[2] + 0 > hi) hi = kv[2] + 0
        }
      }
      min = num(lo); max = num(hi); dflt = num(def + 0)
    } else if (type == "DT_INT") {
      props = "integer"; min = num(-16777216); max = num(16777216); dflt = num(def + 0)
    } else if (type == "DT_BOOL") {
      props = "integer toggled"; min = num(0); max = num(1); dflt = num(def == "" ? 0 : def + 0)
    } else if (type == "DT_FLOAT") {
      dflt = num(def + 0)
    } else {
      return
    }
  }
  ports[++nports] = "port|" sym "|" label "|" kind "|" direction "|" props "|" min "|" max "|" dflt "|" sort_points(points)
}

mode == "expect" && /^unit / {
  unit = $2; prefix = $3 + 0; twin = $4 + 0; fed = $5; in_table = 0; next
}
mode == "expect" && /^panel 1$/ { panel = 1; next }
mode == "expect" && /^-----/ {
  # Column bounds from the rule under the header.
  ncols = 0; pos = 1; line = $0
  while (match(line, /-+/)) {
    ncols++; cstart[ncols] = pos + RSTART - 1; cwidth[ncols] = RLENGTH
    pos += RSTART + RLENGTH - 1; line = substr(line, RSTART + RLENGTH)
  }
  cwidth[ncols] = 100000; in_table = 1; next
}
mode == "expect" && in_table && NF > 0 {
  expect_pin(field($0, cstart[1], cwidth[1]), unquote(field($0, cstart[3], cwidth[3])),
             field($0, cstart[4], cwidth[4]), field($0, cstart[5], cwidth[5]),
             field($0, cstart[6], cwidth[6]), unquote(field($0, cstart[7], cwidth[7])),
             unquote(field($0, cstart[8], cwidth[8])))
  next
}

# --- lv2info -----------------------------------------------------------------------------------
function flush_port() {
  if (cur == "") return
  if (ptype == "AtomPort") {
    ports[++nports] = "port|" psym "|" pname "|AtomPort|" pdir "|-|-|-|-|"
  } else {
    ports[++nports] = "port|" psym "|" pname "|" ptype "|" pdir "|" (pprops == "" ? "-" : pprops) "|@" psym "@|" sort_points(ppoints)
  }
  cur = ""
}
mode == "lv2info" && /^ntriples$/ { flush_port(); in_triples = 1; next }
mode == "lv2info" && !in_triples && /^\tPort [0-9]+:/ {
  flush_port(); cur = $2; ptype = ""; pdir = ""; psym = ""; pname = ""; pprops = ""; ppoints = ""
  label = ""; next
}
mode == "lv2info" && !in_triples && cur != "" {
  line = $0
  if (line ~ /^\t\t\t/) {
    if (label == "Scale Points") {
      v = line; sub(/^\t+/, "", v); lab = v
      sub(/ = .*/, "", v); sub(/^[^=]*= "/, "", lab); sub(/"$/, "", lab)
      ppoints = ppoints (ppoints == "" ? "" : ";") num(v) "=" lab
    }
    next
  }
  if (line ~ /^\t\t[A-Za-z][A-Za-z ]*:/) {
    label = line; sub(/^\t\t/, "", label); sub(/:.*/, "", label)
    value = line; sub(/^\t\t[A-Za-z][A-Za-z ]*: */, "", value)
  } else if (line ~ /^\t\t +[^ ]/) {
    value = line; sub(/^\t\t +/, "", value)
  } else {
    next
  }
  if (label == "Type") {
    t = value; sub(/.*#/, "", t)
    if (t == "InputPort") pdir = "Input"
    else if (t == "OutputPort") pdir = "Output"
    else ptype = t
  } else if (label == "Properties") {
    t = value; sub(/.*#/, "", t)
    pprops = pprops (pprops == "" ? "" : " ") t
    n = split(pprops, pp, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (pp[j] < pp[i]) { tt = pp[i]; pp[i] = pp[j]; pp[j] = tt }
    pprops = pp[1]; for (i = 2; i <= n; i++) pprops = pprops " " pp[i]
  } else if (label == "Symbol") {
    psym = value
  } else if (label == "Name") {
    pname = value
  }
  next
}
mode == "lv2info" && in_triples {
  # Blank nodes of the ports: symbol, minimum, maximum, default.
  subj = $1; pred = $2; obj = $0
  sub(/^[^ ]+ [^ ]+ /, "", obj); sub(/ \.$/, "", obj)
  val = obj; sub(/^"/, "", val); sub(/"(\^\^.*)?$/, "", val)
  if (pred ~ /lv2core#symbol>$/) sym_of[subj] = val
  if (pred ~ /lv2core#minimum>$/) tmin[subj] = num(val)
  if (pred ~ /lv2core#maximum>$/) tmax[subj] = num(val)
  if (pred ~ /lv2core#default>$/) tdef[subj] = num(val)
  if (pred ~ /patch#(writable|readable)>$/) {
    access_of[obj] = pred ~ /writable/ ? "writable" : "readable"
  }
  if (pred ~ /rdf-schema#range>$/) {
    range_of[subj] = obj ~ /atom#String>$/ ? "String" : obj ~ /atom#Int>$/ ? "Int" : obj
  }
  next
}

END {
  if (mode == "lv2info") {
    flush_port()
    for (s in sym_of) {
      rng[sym_of[s]] = (s in tmin ? tmin[s] : "-") "|" (s in tmax ? tmax[s] : "-") "|" (s in tdef ? tdef[s] : "-")
    }
    for (i = 1; i <= nports; i++) {
      if (match(ports[i], /@[^@]*@/)) {
        key = substr(ports[i], RSTART + 1, RLENGTH - 2)
        ports[i] = substr(ports[i], 1, RSTART - 1) (key in rng ? rng[key] : "-|-|-") substr(ports[i], RSTART + RLENGTH)
      }
      print ports[i]
    }
    for (p in access_of) {
      s = p; sub(/^<[^#]*#/, "", s); sub(/>$/, "", s)
      print "param|" s "|" range_of[p] "|" access_of[p]
    }
  } else {
    for (i = 1; i <= nports; i++) print ports[i]
    if (nparams > 0 || panel) {
      print "port|control|Control|AtomPort|Input|-|-|-|-|"
      print "port|notify|Notify|AtomPort|Output|-|-|-|-|"
    }
    for (i = 1; i <= nparams; i++) print params[i]
  }
}
