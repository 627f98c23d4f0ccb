-- Wireshark dissector for the G2 synthesizer's USB traffic, on top of Wireshark's own USB
-- dissector: the frames sent on the bulk-out endpoint (length, payload, CRC, and the request's
-- name as Velorn's log titles it), the 16-byte packets of the interrupt endpoint (embedded
-- message, extended announcement, or neither) and the extended messages of the bulk-in
-- endpoint, a downloaded patch among them with its chunks and their fields. It claims the G2 by
-- vendor and product (0ffc:0002) when the capture holds the descriptors, and otherwise by
-- heuristics that check the shape and the CRC.
--
-- An extended message may come in several bulk-in reads. The pieces of one announced message
-- are joined in capture order and the message is dissected once, on the read that completes it,
-- with its CRC checked over the whole; the earlier reads are marked as its pieces. When the
-- joining cannot finish (a read error, pieces beyond the announced size, no more bytes before
-- the next exchange, a capture that starts inside a message) an expert note says why, and no
-- CRC is checked over a part. A time-out between pieces is noted and the joining goes on, as
-- the host reads on after one.
--
-- Without descriptors a read that comes before anything shows the device to be a G2 (a capture
-- cut inside a message) is claimed only on a second pass: run tshark with -2.
--
-- A downloaded patch (the reply to a download: 01, the slot's address, the version, then the
-- chunks of the body) shows each chunk (g2.patch.chunk) and each field the console's decoder
-- reads, with its bit position, as g2.patch.<section>.<field>. The fields are decoded only when
-- something asks for them: the packet details, a filter or a column.
--
-- The build writes the request names and the patch's layout into this file, from the console's
-- own tables (build/packaging/wireshark/g2.lua); that file works alone. Copy it into
-- ~/.local/lib/wireshark/plugins/ to have Wireshark load it, or pass it to tshark with
-- -X lua_script:g2.lua; not while the package's copy is installed, since Wireshark refuses a
-- second protocol of the same name.

--[[ tables written here at build time ]]
if requests == nil or patch_layout == nil then
  error("g2.lua: this is the source of the dissector; load the one the build writes " ..
        "(build/packaging/wireshark/g2.lua), which holds its tables")
end

local g2 = Proto("g2", "G2 synthesizer")

local byte, sub, floor, format = string.byte, string.sub, math.floor, string.format
local kinds = { [1] = "extended announcement", [2] = "embedded" }

local f = {
  length = ProtoField.uint16("g2.length", "Frame length", base.DEC),
  payload = ProtoField.bytes("g2.payload", "Payload"),
  request = ProtoField.string("g2.request", "Request"),
  crc = ProtoField.uint16("g2.crc", "CRC", base.HEX),
  crc_good = ProtoField.bool("g2.crc_good", "CRC good"),
  kind = ProtoField.string("g2.kind", "Interrupt packet kind"),
  message = ProtoField.bytes("g2.message", "Message"),
  extended_size = ProtoField.uint16("g2.extended_size", "Extended message size", base.DEC),
  extended = ProtoField.bytes("g2.extended", "Extended message"),
  -- The joining of an extended message read in pieces. Messages are numbered per device in
  -- the order of their announcements.
  message_number = ProtoField.uint32("g2.message_number", "Extended message number", base.DEC),
  piece = ProtoField.uint32("g2.piece", "Piece", base.DEC),
  received = ProtoField.uint32("g2.received", "Bytes received so far", base.DEC),
  pieces = ProtoField.uint32("g2.pieces", "Pieces", base.DEC),
  piece_in = ProtoField.framenum("g2.piece_in", "Piece in frame"),
  joined_in = ProtoField.framenum("g2.joined_in", "Joined in frame"),
  read_status = ProtoField.int32("g2.read_status", "Read status", base.DEC),
  -- A downloaded patch.
  patch = ProtoField.none("g2.patch", "Patch"),
  patch_slot = ProtoField.uint8("g2.patch.slot", "Slot", base.DEC),
  chunk = ProtoField.uint8("g2.patch.chunk", "Chunk", base.HEX),
  chunk_size = ProtoField.uint16("g2.patch.chunk_size", "Chunk size", base.DEC),
  location = ProtoField.uint8("g2.patch.location", "Location", base.DEC),
  unread = ProtoField.uint8("g2.patch.unread", "Bits no field reads", base.DEC),
  raw = ProtoField.bytes("g2.patch.bytes", "Bytes kept as they are"),
}
local fields = { f.length, f.payload, f.request, f.crc, f.crc_good, f.kind, f.message,
                 f.extended_size, f.extended, f.message_number, f.piece, f.received, f.pieces,
                 f.piece_in, f.joined_in, f.read_status, f.patch, f.patch_slot, f.chunk,
                 f.chunk_size, f.location, f.unread, f.raw }
-- The fields a patch's decode can add, to ask whether anything wants them.
local patch_fields = { f.patch, f.patch_slot, f.chunk, f.chunk_size, f.location, f.unread, f.raw }

local bad_crc = ProtoExpert.new("g2.bad_crc", "bad CRC", expert.group.CHECKSUM,
                                expert.severity.ERROR)
-- Why a joining ended without a whole message, or was held up; each note names its cause.
local join = {
  timeout = ProtoExpert.new("g2.join.timeout", "time-out between pieces",
                            expert.group.REASSEMBLE, expert.severity.WARN),
  error = ProtoExpert.new("g2.join.error", "read error between pieces",
                          expert.group.REASSEMBLE, expert.severity.ERROR),
  incomplete = ProtoExpert.new("g2.join.incomplete", "extended message incomplete",
                               expert.group.REASSEMBLE, expert.severity.ERROR),
  overflow = ProtoExpert.new("g2.join.overflow", "pieces exceed the announced size",
                             expert.group.REASSEMBLE, expert.severity.ERROR),
  capture_start = ProtoExpert.new("g2.join.capture_start",
                                  "capture starts in the middle of a message",
                                  expert.group.REASSEMBLE, expert.severity.WARN),
  unannounced = ProtoExpert.new("g2.join.unannounced", "bytes of no announced message",
                                expert.group.REASSEMBLE, expert.severity.WARN),
}
local patch_error = ProtoExpert.new("g2.patch.error", "patch decode failed",
                                    expert.group.MALFORMED, expert.severity.ERROR)
local patch_size = ProtoExpert.new("g2.patch.size_differs",
                                   "chunk size differs from what its fields take",
                                   expert.group.MALFORMED, expert.severity.WARN)
g2.experts = { bad_crc, join.timeout, join.error, join.incomplete, join.overflow,
               join.capture_start, join.unannounced, patch_error, patch_size }

-- No field of the USB dissector is extracted: a single field extractor has Wireshark build and
-- search a tree for every frame of every capture, which doubles what tshark costs. What this
-- dissector needs of a transfer it reads from usbmon's header or learns from which of the USB
-- dissector's heuristic lists calls it.
local URB_BULK = 3
-- The endpoint the USB dissector gives the host's side of a transfer.
local NO_ENDPOINT = 0xFFFFFFFF

-- ---- CRC-16, polynomial 0x1021, MSB first, start 0, no final XOR ----
--
-- Table-driven over the bytes of a string, two bytes a step: for a 16-bit register the register
-- after two bytes depends only on (register xor the two bytes), so one look-up in a table of
-- 65536 does what sixteen shifts do. The tables are made at the first check (some 20 ms), so a
-- capture without a G2 does not pay for them.
local bxor = bit32.bxor
local T8, T16
local function crc_tables()
  T8, T16 = {}, {}
  for i = 0, 255 do
    local c = i * 256
    for _ = 1, 8 do c = c >= 0x8000 and bxor((c * 2) % 0x10000, 0x1021) or (c * 2) % 0x10000 end
    T8[i] = c
  end
  for w = 0, 65535 do
    local c = T8[floor(w / 256)]
    T16[w] = bxor((c % 256) * 256, T8[bxor(floor(c / 256), w % 256)])
  end
end

-- CRC over s's bytes from (1-based) to to.
local function crc16(s, from, to)
  if T16 == nil then crc_tables() end
  local t16, c, i = T16, 0, from
  while i + 7 <= to do
    local b1, b2, b3, b4, b5, b6, b7, b8 = byte(s, i, i + 7)
    c = t16[bxor(c, b1 * 256 + b2)]
    c = t16[bxor(c, b3 * 256 + b4)]
    c = t16[bxor(c, b5 * 256 + b6)]
    c = t16[bxor(c, b7 * 256 + b8)]
    i = i + 8
  end
  for j = i, to do c = bxor((c % 256) * 256, T8[bxor(floor(c / 256), byte(s, j))]) end
  return c
end

-- Whether the two bytes after s's bytes from..to are their CRC. A session repeats most of what
-- it sends and receives (the same requests, the same settings at every start-up, the same patch
-- downloaded again): each is checked once, and the next time found by its bytes. A look-up costs
-- less than the CRC of the shortest packet.
local checked, checked_count = {}, 0  -- per where the bytes start and end in s: per s, its verdict
local function crc_holds(s, from, to)
  local h, l = byte(s, to + 1, to + 2)
  if l == nil then return false end
  local place = from * 65536 + (#s - to)
  local verdicts = checked[place]
  if verdicts == nil then
    verdicts = {}
    checked[place] = verdicts
  end
  local good = verdicts[s]
  if good ~= nil then return good end
  good = crc16(s, from, to) == h * 256 + l
  if checked_count >= 4096 then
    verdicts, checked_count = {}, 0
    checked = { [place] = verdicts }
  end
  verdicts[s], checked_count = good, checked_count + 1
  return good
end

-- ---- Requests ----

local GIVEN = -1

local function target_of(first)
  if first == 0x80 then return "init", 0 end
  local address = bit32.band(first, bit32.bnot(0x20))
  if address == 0x0C then return "system", 0 end
  if address >= 0x08 and address <= 0x0B then return "slot", address - 0x08 end
  if first >= 0x38 and first <= 0x3B then return "slot_param", first - 0x38 end
  return nil, 0
end

local function fits(row, p, n)
  local header = row.target == "init" and 1 or 3 + #row.tail
  if (row.streams and n < header) or (not row.streams and n ~= header) then return false end
  if row.target == "init" then return true end
  if row.command ~= p[3] then return false end
  if row.second ~= GIVEN and row.second ~= p[2] then return false end
  for i, b in ipairs(row.tail) do
    if b ~= GIVEN and b ~= p[3 + i] then return false end
  end
  return true
end

-- The names Velorn's log gives the requests; payload as it travels in the frame.
local function request_name(p)
  local n = #p
  if n == 0 then return "Other message" end
  local target, slot = target_of(p[1])
  for _, row in ipairs(requests) do
    if row.target == target and fits(row, p, n) then
      local title = row.title:gsub("{slot}", tostring(slot))
      if n >= 2 then title = title:gsub("{version}", tostring(p[2])) end
      if n >= 4 then title = title:gsub("{0}", tostring(p[4])) end
      return title
    end
  end
  return "Other message"
end

-- A session sends the same few requests again and again; a request is named once. Streams
-- (uploads) are long and rare, and are not kept.
local names = {}
local function request_name_of(payload)
  local name = names[payload]
  if name == nil then
    name = request_name({ byte(payload, 1, -1) })
    if #payload <= 64 then names[payload] = name end
  end
  return name
end

local function add_crc(tree, tvb, good, at)
  local item = tree:add(f.crc, tvb(at, 2))
  tree:add(f.crc_good, good)
  if not good then item:add_proto_expert_info(bad_crc) end
end

-- ---- Devices and endpoints ----
--
-- The USB dissector gives each frame's addresses as bus.device.endpoint; the device's side is
-- the source of what comes from it, the destination of what goes to it. A device's record is
-- found by that text, the endpoint's number taken off once.

local devices = {}    -- per bus and device: { g2, announced, pending }
local endpoints = {}  -- per bus.device.endpoint: its device's record
local frames = {}     -- per frame number: what the first pass decided about it
local pending = 0     -- devices with a message being joined
local noted = 0       -- failed reads the first pass noted
local NOTHING = {}    -- what the first pass decided about most frames
local interrupt_ports = {}  -- per endpoint number: whether it is the interrupt endpoint
local declined = nil        -- a frame declined until its endpoint's type is known

function g2.init()
  devices, endpoints, frames, names, pending, noted = {}, {}, {}, {}, 0, 0
  interrupt_ports, declined = {}, nil
  checked, checked_count = {}, 0
end

local function from_device(pinfo)
  return pinfo.dst_port == NO_ENDPOINT
end

local function device(pinfo)
  local address = tostring(from_device(pinfo) and pinfo.src or pinfo.dst)
  local d = endpoints[address]
  if d == nil then
    local key = address:match("^(.*)%.%d+$") or address
    d = devices[key]
    if d == nil then
      d = { g2 = false, announced = 0, pending = nil }
      devices[key] = d
    end
    endpoints[address] = d
  end
  return d
end

-- The dissector of reads without bytes runs on every frame once registered, which costs as much
-- as the rest of the G2's dissection; it is registered when the first message comes in pieces,
-- the only time a read that fails can matter. A read that fails before the first piece of the
-- capture goes unnoted: the joining then ends at the next request, noted as incomplete.
local reads_registered = false
local register_reads

local function set_pending(d, p)
  if (d.pending == nil) ~= (p == nil) then pending = pending + (p and 1 or -1) end
  d.pending = p
end

local function progress(p)
  return p.received .. " of " .. p.size .. " bytes"
end

-- ---- Joining the pieces of extended messages ----
--
-- The first pass runs in capture order and decides what each read is; what it decides is kept
-- per frame, so that a later pass (a click in Wireshark, tshark -2) shows the same.

-- The host went on to something else while a message was still being joined.
local function end_pending(d)
  local p = d.pending
  if p == nil then return nil end
  set_pending(d, nil)
  local why = p.timed_out and "the reading ended in a time-out" or "no more bytes came"
  return { note = join.incomplete,
           text = "Extended message " .. p.number .. " incomplete: " .. progress(p) .. ", " .. why }
end

local function announce(d, size)
  local ended = end_pending(d)
  d.announced = d.announced + 1
  if size > 0 then
    set_pending(d, { number = d.announced, size = size, received = 0, frames = {},
                     data = ByteArray.new() })
  end
  return ended
end

-- A bulk-in read that brought bytes; the first pass only. A whole message's CRC is checked
-- here once and kept with the decision.
local function take_read(d, tvb, raw, number, good)
  local size = #raw
  local p = d.pending
  if p == nil then
    if good or (good == nil and size >= 3 and crc_holds(raw, 1, size - 2)) then
      return { kind = "whole", good = true }
    end
    if d.announced == 0 then
      return { kind = "stray", note = join.capture_start,
               text = "Capture starts in the middle of a message: " .. size ..
                      " bytes of no announced message" }
    end
    return { kind = "stray", note = join.unannounced,
             text = size .. " bytes of no announced message" }
  end
  if p.received + size > p.size then
    set_pending(d, nil)
    return { kind = "stray", number = p.number, note = join.overflow,
             text = "Extended message " .. p.number .. ": a piece of " .. size ..
                    " bytes after " .. progress(p) .. " exceeds the announced size" }
  end
  p.data:append(tvb:bytes())
  p.received = p.received + size
  p.frames[#p.frames + 1] = number
  if p.received < p.size then
    if not reads_registered then
      reads_registered = true
      register_reads()
    end
    return { kind = "piece", number = p.number, piece = #p.frames, received = p.received,
             size = p.size }
  end
  set_pending(d, nil)
  for _, earlier in ipairs(p.frames) do
    if earlier ~= number then frames[earlier].joined_in = number end
  end
  local whole = p.data:raw()
  local good = #whole >= 2 and crc_holds(whole, 1, #whole - 2)
  if #p.frames == 1 then return { kind = "whole", number = p.number, good = good } end
  return { kind = "joined", number = p.number, data = p.data, pieces = p.frames, good = good }
end

-- A bulk-in read that ended without bytes: a time-out, or an error; the first pass only.
local function take_failed_read(d, status)
  local p = d.pending
  if p == nil then return nil end
  -- libusb cancels a read whose time ran out, which usbmon shows as -ENOENT or -ECONNRESET;
  -- our own recordings give the library's -ETIMEDOUT.
  if status == -110 or status == -2 or status == -104 then
    p.timed_out = true
    return { note = join.timeout, status = status,
             text = "Time-out while joining extended message " .. p.number .. " (" ..
                    progress(p) .. ")" }
  end
  set_pending(d, nil)
  return { note = join.error, status = status,
           text = "Read error " .. status .. " ended the joining of extended message " ..
                  p.number .. " (" .. progress(p) .. ")" }
end

local function add_note(t, r)
  if r.note then t:add_proto_expert_info(r.note, r.text) end
end

-- ---- A downloaded patch ----
--
-- The decode follows the console's: fields most significant bit first with no alignment between
-- them, a byte fetched only when one of its bits is needed; a chunk header read byte-aligned
-- where the previous chunk's fields ended; chunk after chunk until at most the message's two CRC
-- bytes remain. The layout's steps are described where the build writes them.

local pow2 = {}
for i = 0, 32 do pow2[i] = 2 ^ i end

local READ_ERROR, CHUNK_ERROR, PARSE_ERROR = "Read error.", "Error reading chunk.",
                                             "Error parsing patch data."

-- The layout's fields as ProtoFields, one per path without indexes, made when the file loads.
local chunk_sections = {}  -- per chunk id: { located, [location or 0] = section entry }

local function make_fields(steps, prefix)
  for _, step in ipairs(steps) do
    local kind = step[1]
    local function field(name, make)
      local abbrev = prefix .. "." .. name
      local pf = make and make("g2.patch." .. abbrev, name) or
                 ProtoField.uint32("g2.patch." .. abbrev, name, base.DEC)
      fields[#fields + 1] = pf
      patch_fields[#patch_fields + 1] = pf
      return pf
    end
    if kind == "f" or kind == "a" or kind == "v" then
      step.pf = field(step[2])
    elseif kind == "c" then
      step.pf = field(step[2])
      step.count_pf = field(step[2] .. ".Count")
    elseif kind == "n" then
      step.pf = field(step[2], ProtoField.string)
    elseif kind == "l" then
      make_fields(step[4], prefix .. "." .. step[2])
    elseif kind == "w" then
      local set = {}
      for _, v in ipairs(step[3]) do set[v] = true end
      step.set = set
      make_fields(step[4], prefix)
    elseif kind == "settings" then
      step.head_pf = {}
      for i, name in ipairs(step.head) do step.head_pf[i] = field(name) end
      step.group_pf = field("Groups.Group")
      step.count_pf = field("Groups.ValueCount")
      step.variation_pf = field("Groups.Records.Variation")
      step.morph_pf = {}
      for i, name in ipairs(step.morph_fields) do step.morph_pf[i] = field("Morphs." .. name) end
      step.group_pfs = {}
      for g, group in ipairs(step.groups) do
        step.group_pfs[g] = {}
        for i, name in ipairs(group) do step.group_pfs[g][i] = field("Variations." .. name) end
      end
    elseif kind == "param_names" then
      step.head_pf, step.entry_pf = {}, {}
      for i, name in ipairs(step.head) do step.head_pf[i] = field(name) end
      for i, name in ipairs(step.entry) do step.entry_pf[i] = field("Params." .. name) end
      make_fields(step.name, prefix .. ".Params.Names")
    elseif kind == "morph_labels" then
      step.index_pf = field("Labels.ParamIndex")
      step.length_pf = field("Labels.Length")
      step.value_pf = field("Labels.Value")
      step.text_pf = field("Labels.Text", ProtoField.string)
    end
  end
end

for name, steps in pairs(patch_layout.sections) do make_fields(steps, name) end
for _, chunk in ipairs(patch_layout.chunks) do
  local entry = chunk_sections[chunk.id] or { located = chunk.location ~= nil }
  entry[chunk.location or 0] = chunk
  chunk_sections[chunk.id] = entry
end
g2.fields = fields

-- A failure of the decode, at the bit it happened.
local function fail(message, bit)
  error({ message = message, bit = bit }, 0)
end

-- The reader over the message's bytes s; body is the index of the body's first byte.
local function reader(s, body)
  return { s = s, body = body, at = body, cur = 0, left = 0 }
end

local function bit_of(r)
  return (r.at - r.body) * 8 - r.left
end

local function read_bits(r, n)
  local value, left, cur = 0, r.left, r.cur
  while n > 0 do
    if left == 0 then
      cur = byte(r.s, r.at)
      if cur == nil then
        r.left, r.cur = 0, 0
        fail(READ_ERROR, bit_of(r))
      end
      r.at, left = r.at + 1, 8
    end
    local take = n < left and n or left
    left, n = left - take, n - take
    value = value * pow2[take] + floor(cur / pow2[left]) % pow2[take]
  end
  r.left, r.cur = left, cur
  return value
end

-- What one patch's dissection adds to the tree: the fields asked for, under the chunk being read.
local function emit(ctx, pf, path, value, from, width, shown)
  if not ctx.want[pf] then return end
  local first, last = floor(from / 8), floor((from + width - 1) / 8)
  local chunk_bit = from - ctx.chunk_bit
  ctx.tree:add(pf, ctx.tvb(ctx.offset + first, last - first + 1), value,
               format("%s: %s (%d bits at byte %d.%d of the body, bit %d of the chunk)",
                      path, shown or tostring(value), width, first, from % 8, chunk_bit))
end

local function field(ctx, pf, path, width, scope, name)
  local r = ctx.r
  local from = bit_of(r)
  local value = read_bits(r, width)
  if scope then scope[name] = value end
  emit(ctx, pf, path, value, from, width)
  return value
end

local function find(scope, name)
  while scope do
    local v = scope[name]
    if v ~= nil then return v end
    scope = scope.up
  end
  return 0
end

local function text_field(ctx, pf, path, from, text, width)
  emit(ctx, pf, path, text, from, width, '"' .. text .. '"')
end

local walk

local special = {}

-- The patch settings, group after group: its number and value count, then a record per
-- variation (the variation's index, then its values).
function special.settings(ctx, step, scope, path)
  local cw, vw = step.count_width, step.value_width
  for i, name in ipairs(step.head) do field(ctx, step.head_pf[i], path .. name, cw, scope, name) end
  local variations = scope[step.head[2]]
  local morphs = step.morphs
  for g = 0, #step.groups do
    local gp = path .. "Groups[" .. g .. "]."
    field(ctx, step.group_pf, gp .. "Group", cw)
    field(ctx, step.count_pf, gp .. "ValueCount", vw)
    for record = 0, variations - 1 do
      local v = field(ctx, step.variation_pf, gp .. "Records[" .. record .. "].Variation", cw)
      if g == 0 then
        for i = 0, 2 * morphs - 1 do
          local which = i < morphs and 1 or 2
          field(ctx, step.morph_pf[which], format("%sMorphs[%d].%s[%d]", path, i % morphs,
                                                   step.morph_fields[which], v), vw)
        end
      else
        for i, name in ipairs(step.groups[g]) do
          field(ctx, step.group_pfs[g][i], format("%sVariations[%d].%s", path, v, name), vw)
        end
      end
    end
  end
end

-- A parameter-name module: entries until its byte count is used up, each taking three bytes
-- and seven per name; the second byte of an entry is one more than its name bytes.
function special.param_names(ctx, step, scope, path)
  local w = step.width
  for i, name in ipairs(step.head) do field(ctx, step.head_pf[i], path .. name, w, scope, name) end
  local remaining = scope[step.head[2]]
  if remaining == 0 then return end
  local p = 0
  repeat
    local pp = path .. "Params[" .. p .. "]."
    local length
    for i, name in ipairs(step.entry) do
      local v = field(ctx, step.entry_pf[i], pp .. name, w)
      if i == 2 then length = v end
    end
    remaining = remaining - 3
    local count = length >= 1 and floor((length - 1) / 7) or 0
    for k = 0, count - 1 do
      walk(ctx, step.name, { up = scope }, pp .. "Names[" .. k .. "].")
      remaining = remaining - 7
    end
    p = p + 1
  until remaining <= 0
end

-- The morph labels: per morph an index, a length (one more than the text), a value, the text.
function special.morph_labels(ctx, step, scope, path)
  local w = step.width
  for m = 0, step.count - 1 do
    local lp = path .. "Labels[" .. m .. "]."
    field(ctx, step.index_pf, lp .. "ParamIndex", w)
    local length = field(ctx, step.length_pf, lp .. "Length", w)
    field(ctx, step.value_pf, lp .. "Value", w)
    local from = bit_of(ctx.r)
    local chars = {}
    for i = 1, (length - 1) % 256 do
      local c = read_bits(ctx.r, w)
      if c ~= 0 then chars[#chars + 1] = string.char(c) end  -- zero bytes are padding
    end
    local width = bit_of(ctx.r) - from
    if width > 0 then text_field(ctx, step.text_pf, lp .. "Text", from, table.concat(chars), width) end
  end
end

-- Reads a record's steps; scope holds the fields read so far, and its up the enclosing record's.
function walk(ctx, steps, scope, path)
  for _, step in ipairs(steps) do
    local kind = step[1]
    if kind == "f" then
      field(ctx, step.pf, path .. step[2], step[3], scope, step[2])
    elseif kind == "a" then
      for i = 0, step[3] - 1 do field(ctx, step.pf, path .. step[2] .. "[" .. i .. "]", step[4]) end
    elseif kind == "c" or kind == "v" then
      local count
      if kind == "c" then
        count = field(ctx, step.count_pf, path .. step[2] .. ".Count", step[4])
      else
        count = find(scope, step[4])
      end
      for i = 0, count - 1 do field(ctx, step.pf, path .. step[2] .. "[" .. i .. "]", step[3]) end
    elseif kind == "n" then
      local from, chars = bit_of(ctx.r), {}
      for _ = 1, 16 do
        local c = read_bits(ctx.r, 8)
        if c == 0 then break end
        chars[#chars + 1] = string.char(c)
      end
      text_field(ctx, step.pf, path .. step[2], from, table.concat(chars), bit_of(ctx.r) - from)
    elseif kind == "l" then
      local count = step[3]
      if type(count) == "string" then count = find(scope, count) end
      for i = 0, count - 1 do
        walk(ctx, step[4], { up = scope }, path .. step[2] .. "[" .. i .. "].")
      end
    elseif kind == "w" then
      if step.set[scope[step[2]]] then walk(ctx, step[4], scope, path) end
    else
      special[kind](ctx, step, scope, path)
    end
  end
end

local function chunk_name(entry)
  return entry.section .. (entry.index and "[" .. entry.index .. "]" or "")
end

-- Decodes the chunks of the body that starts at the message's byte body (1-based), adding what
-- ctx.want asks for under tree. A failure is noted at its bit; what came before it stays.
local function dissect_chunks(ctx, s, body, tree)
  local r = reader(s, body)
  ctx.r = r
  local size = #s
  local function header()
    if r.at + 2 > size then fail(CHUNK_ERROR, bit_of(r)) end
    local id, high, low = byte(s, r.at, r.at + 2)
    r.at, r.left = r.at + 3, 0
    return id, high * 256 + low
  end
  local t = tree
  local ok, err = pcall(function()
    local id, declared = header()
    while true do
      local start = r.at - 3
      local entry = chunk_sections[id]
      t = ctx.chunks and tree:add(f.chunk, ctx.tvb(ctx.offset + start - body, 3), id) or tree
      ctx.tree = ctx.fields and t or nil
      ctx.chunk_bit = bit_of(r)
      if ctx.chunks then t:add(f.chunk_size, ctx.tvb(ctx.offset + start - body + 1, 2), declared) end
      local name
      if id == patch_layout.padding then
        name = "padding"
        r.at = r.at - 1  -- a two-byte entry: the header's third byte starts the next chunk
      elseif entry == nil then
        fail(PARSE_ERROR, bit_of(r) - 24)
      else
        local section = entry[0]
        if entry.located then
          local from = bit_of(r)
          local location = read_bits(r, patch_layout.location_width)
          if ctx.chunks then
            t:add(f.location, ctx.tvb(ctx.offset + floor(from / 8), 1), location)
          end
          section = entry[location]
        end
        if section and section.raw then
          name = section.section
          if r.at + declared - 1 > size then fail(READ_ERROR, bit_of(r)) end
          if ctx.chunks and declared > 0 then
            t:add(f.raw, ctx.tvb(ctx.offset + r.at - body, declared))
          end
          r.at = r.at + declared
        elseif section then
          name = chunk_name(section)
          ctx.want_fields = ctx.fields
          if ctx.fields then
            walk(ctx, patch_layout.sections[section.section], {}, name .. ".")
          else
            -- Only the chunk is wanted; the fields are still read to find where it ends.
            ctx.tree = nil
            walk(ctx, patch_layout.sections[section.section], {}, "")
          end
        else
          name = "location not used"
        end
      end
      if ctx.chunks then
        if r.left > 0 then
          t:add(f.unread, ctx.tvb(ctx.offset + r.at - 1 - body, 1), r.left)
        end
        local taken = r.at - start - 3
        t:set_len(3 + (taken > 0 and taken or 0))
        t:append_text(format(" (%s, %d bytes)", name, declared))
        if id ~= patch_layout.padding and taken ~= declared and not (section and section.raw) then
          t:add_proto_expert_info(patch_size, format("Chunk size %d differs from the %d bytes " ..
                                                     "its fields take", declared, taken))
        end
      end
      -- The last two bytes of a reply are its CRC; no chunk header starts in them.
      if not (r.at - 1 < size - 2) then return end
      id, declared = header()
    end
  end)
  if not ok then
    if type(err) ~= "table" then error(err, 0) end
    local item = t or tree
    item:add_proto_expert_info(patch_error, format("%s at bit %d of the body (byte %d.%d)",
                                                  err.message, err.bit, floor(err.bit / 8),
                                                  err.bit % 8))
  end
end

-- Whether anything wants the patch's chunks or fields: the details pane, a filter, a column.
local has_referenced = nil
local function wanted(tree)
  if has_referenced == nil then
    has_referenced = pcall(function() return tree:referenced(f.patch) end)
  end
  local want, any = {}, false
  for _, pf in ipairs(patch_fields) do
    local yes = not has_referenced or tree:referenced(pf)
    want[pf] = yes
    any = any or yes
  end
  return any and want or nil
end

-- A download's reply: 01, the slot's address, the version, then the body opening with the
-- patch description.
local function is_patch(s)
  local lead, address, _, first = byte(s, 1, 4)
  return lead == 0x01 and first == patch_layout.description and address >= 0x08 and
         address <= 0x0B
end

local function dissect_patch(tvb, s, tree)
  local want = wanted(tree)
  if want == nil then return end
  local t = tree:add(f.patch, tvb(3, tvb:len() - 5))
  t:add(f.patch_slot, tvb(1, 1), byte(s, 2) - 0x08)
  local chunks = want[f.chunk] or want[f.chunk_size] or want[f.location] or want[f.unread] or
                 want[f.raw] or want[f.patch]
  local any_field = false
  for pf, yes in pairs(want) do
    if yes and pf ~= f.chunk and pf ~= f.chunk_size and pf ~= f.location and pf ~= f.unread and
       pf ~= f.raw and pf ~= f.patch and pf ~= f.patch_slot then
      any_field = true
      break
    end
  end
  local ctx = { want = want, tvb = tvb, offset = 3, chunks = chunks or any_field,
                fields = any_field }
  dissect_chunks(ctx, s, 4, t)
end

-- ---- The frames ----
--
-- Every call into Wireshark costs about as much as the rest of a frame's work, so a frame asks
-- for its bytes once, for its device only on the first pass, and adds its fields only when the
-- details pane, a filter or a column wants the protocol; an expert note is added in any case.

local handle = nil
local function details(tree)
  if handle == nil then handle = Dissector.get("g2") end
  return tree:referenced(handle)
end

local function columns(pinfo, info)
  local cols = pinfo.cols
  cols.protocol = "G2"
  cols.info = info
end

-- A frame sent on the bulk-out endpoint: its raw bytes hold their length first.
local function frame_fits(raw)
  local size = #raw
  if size < 5 then return false end
  local high, low = byte(raw, 1, 2)
  return high * 256 + low == size
end

-- What the first pass decides about a frame, by decide(pinfo, a, b, c), kept for later passes;
-- most frames need no decision, and keep none, so that the table grows with what is noted.
local function decided(pinfo, decide, a, b, c)
  local number = pinfo.number
  if pinfo.visited then return frames[number] or NOTHING end
  local r = decide(pinfo, a, b, c)
  if not r then return NOTHING end
  frames[number] = r
  return r
end

local function sent(pinfo)
  return pending > 0 and end_pending(device(pinfo))
end

local function dissect_frame(tvb, pinfo, tree, raw, good)
  local r = decided(pinfo, sent)
  local size = #raw
  local from = byte(raw, 3) == 0x80 and 2 or 3
  local name = request_name_of(sub(raw, from + 1, size - 2))
  if good == nil then good = crc_holds(raw, 3, size - 2) end
  if good and r.note == nil and not details(tree) then return columns(pinfo, name) end
  local t = tree:add(g2, tvb(), "G2 frame")
  t:add(f.length, tvb(0, 2))
  if size - 2 > from then t:add(f.payload, tvb(from, size - 2 - from)) end
  t:add(f.request, name)
  add_crc(t, tvb, good, size - 2)
  add_note(t, r)
  columns(pinfo, name)
end

local function interrupted(pinfo, kind, raw)
  if kind == "extended announcement" then
    return announce(device(pinfo), byte(raw, 2) * 256 + byte(raw, 3))
  end
  return pending > 0 and end_pending(device(pinfo))
end

-- A 16-byte packet of the interrupt endpoint.
local function dissect_interrupt(tvb, pinfo, tree, raw, good)
  local header = byte(raw, 1)
  local kind = kinds[header % 16] or "neither"
  local r = decided(pinfo, interrupted, kind, raw)
  local last = floor(header / 16)  -- an embedded packet's index of its last CRC byte
  local embedded = kind == "embedded" and last >= 2 and last < #raw
  if good == nil then good = not embedded or crc_holds(raw, 2, last - 1) end
  local info
  if kind == "embedded" then
    info = "Embedded message"
  elseif kind == "extended announcement" then
    info = "Extended message of " .. byte(raw, 2) * 256 + byte(raw, 3) .. " bytes announced"
  else
    info = "Interrupt packet of neither kind"
  end
  if good and r.note == nil and not details(tree) then return columns(pinfo, info) end
  local t = tree:add(g2, tvb(), "G2 interrupt packet")
  t:add(f.kind, kind)
  if embedded then
    if last > 2 then t:add(f.message, tvb(1, last - 2)) end
    add_crc(t, tvb, good, last - 1)
  elseif kind == "extended announcement" then
    t:add(f.extended_size, tvb(1, 2))
  end
  add_note(t, r)
  columns(pinfo, info)
end

-- An extended message, as one read brought it or as joined from its pieces.
local function dissect_extended(tvb, pinfo, tree, r, raw)
  local size = #raw
  local good = r.good
  if good == nil then good = size >= 2 and crc_holds(raw, 1, size - 2) end
  local info = "Extended message"
  if r.pieces then
    info = "Extended message " .. r.number .. " (" .. size .. " bytes joined from " ..
           #r.pieces .. " pieces)"
  end
  if good and not details(tree) then return columns(pinfo, info) end
  local t = tree:add(g2, tvb(), "G2 extended message")
  if r.number then t:add(f.message_number, r.number) end
  if r.pieces then
    t:add(f.pieces, #r.pieces)
    for _, number in ipairs(r.pieces) do t:add(f.piece_in, number) end
  end
  if size >= 2 then
    if size > 2 then t:add(f.extended, tvb(0, size - 2)) end
    add_crc(t, tvb, good, size - 2)
    if size >= 6 and is_patch(raw) then dissect_patch(tvb, raw, t) end
  end
  columns(pinfo, info)
end

-- A read on the bulk-in endpoint: a whole message, a piece of one, or bytes that fit none.
local function read(pinfo, tvb, raw, good)
  return take_read(device(pinfo), tvb, raw, pinfo.number, good)
end

local function dissect_bulk_in(tvb, pinfo, tree, raw, good)
  local r = decided(pinfo, read, tvb, raw, good)
  if r.kind == "whole" then
    dissect_extended(tvb, pinfo, tree, r, raw)
  elseif r.kind == "joined" then
    dissect_extended(r.data:tvb("Joined extended message"), pinfo, tree, r, r.data:raw())
  elseif r.kind == "piece" then
    local info = "Piece " .. r.piece .. " of extended message " .. r.number .. " (" ..
                 r.received .. " of " .. r.size .. " bytes)"
    if details(tree) then
      local t = tree:add(g2, tvb(), "G2 piece of an extended message")
      t:add(f.message_number, r.number)
      t:add(f.piece, r.piece)
      t:add(f.received, r.received)
      if r.joined_in then t:add(f.joined_in, r.joined_in) end
    end
    columns(pinfo, info)
  else
    local t = tree:add(g2, tvb(), "G2 bulk-in bytes")
    if r.number then t:add(f.message_number, r.number) end
    add_note(t, r)
    columns(pinfo, r.text)
  end
end

-- Claimed by vendor and product: every transfer of the device is the G2's.
--
-- A 16-byte read may come from the interrupt endpoint or the bulk-in one. The first on an
-- endpoint is declined, so that the USB dissector hands it to its heuristic list for the
-- endpoint's transfer type; the G2's heuristic there records the type and dissects the read here.
function g2.dissector(tvb, pinfo, tree)
  local raw = tvb:raw()
  local size = #raw
  if size == 0 then return 0 end
  local incoming = from_device(pinfo)
  if incoming then
    local interrupt = false
    if size == 16 then
      -- The G2's endpoints keep their transfer types: each is learnt once, by its number.
      interrupt = interrupt_ports[pinfo.src_port]
      if interrupt == nil then
        declined = pinfo.number
        return 0
      end
    end
    if interrupt then
      dissect_interrupt(tvb, pinfo, tree, raw)
    else
      dissect_bulk_in(tvb, pinfo, tree, raw)
    end
  elseif frame_fits(raw) then
    dissect_frame(tvb, pinfo, tree, raw)
  else
    return 0
  end
  return size
end

-- Without descriptors: claim only what has the G2's shape and a CRC that holds, and on the
-- bulk-in endpoint of a device already seen to be a G2 any read, so that its pieces join.
-- Another device's reads are set aside before any CRC: a G2 message opens with 01 and an
-- address.
local UNCLAIMED = {}

-- Whether the frame is one the G2's own dissector declined until its endpoint's type is known;
-- if so, the type is recorded and the frame dissected as the G2's.
local function learnt(tvb, pinfo, tree, interrupt)
  if declined ~= pinfo.number then return false end
  declined = nil
  interrupt_ports[pinfo.src_port] = interrupt
  return g2.dissector(tvb, pinfo, tree) > 0
end

local function heuristic_bulk(tvb, pinfo, tree)
  if learnt(tvb, pinfo, tree, false) then return true end
  local size = tvb:len()
  if size == 0 then return false end
  if not from_device(pinfo) then
    local raw = tvb:raw()
    if not frame_fits(raw) or not crc_holds(raw, 3, size - 2) then return false end
    dissect_frame(tvb, pinfo, tree, raw, true)
    if not pinfo.visited then device(pinfo).g2 = true end
    return true
  end
  if pinfo.visited then
    local number = pinfo.number
    local r = frames[number]
    if r == nil then return false end
    if r == UNCLAIMED then
      -- A read before the device showed itself, in a capture that does so later.
      if not device(pinfo).g2 then return false end
      frames[number] = { kind = "stray", note = join.capture_start,
                         text = "Capture starts in the middle of a message: " .. size ..
                                " bytes of no announced message" }
    end
    dissect_bulk_in(tvb, pinfo, tree, tvb:raw())
    return true
  end
  local d = device(pinfo)
  local raw, good
  if d.g2 or d.pending ~= nil then
    raw = tvb:raw()
  else
    local lead, address = byte(tvb:raw(0, size >= 2 and 2 or 1), 1, 2)
    if size >= 3 and lead == 0x01 and address >= 0x08 and address <= 0x0C then
      raw = tvb:raw()
      good = crc_holds(raw, 1, size - 2)
      if not good then raw = nil end
    end
    if raw == nil then
      -- Kept for a second pass, which knows whether the device turns out to be a G2.
      frames[pinfo.number] = UNCLAIMED
      return false
    end
  end
  dissect_bulk_in(tvb, pinfo, tree, raw, good)
  d.g2 = true
  return true
end

local function heuristic_interrupt(tvb, pinfo, tree)
  if learnt(tvb, pinfo, tree, true) then return true end
  if tvb:len() ~= 16 or not from_device(pinfo) then return false end
  local raw = tvb:raw()
  local header = byte(raw, 1)
  local kind = header % 16
  if kind == 2 then
    local last = floor(header / 16)
    if last < 2 or not crc_holds(raw, 2, last - 1) then return false end
  elseif kind ~= 1 then
    return false
  end
  dissect_interrupt(tvb, pinfo, tree, raw, kind == 2 or nil)
  if not pinfo.visited then device(pinfo).g2 = true end
  return true
end

-- Reads that end without bytes reach no dissector of the G2; this one sees them, so that a
-- time-out or an error between the pieces of a message is noted where it happened. It runs on
-- every frame of every capture: it returns at once unless a message is being joined or a read
-- was noted, and reads usbmon's header only while a message is being joined.
local g2_reads = Proto("g2_reads", "G2 bulk-in reads without bytes")

-- usbmon's header opens each frame of a USB capture (48 bytes, 64 in its mmapped form): at 8 the
-- event ('C' for a completion), at 9 the transfer type, at 10 the endpoint (0x80 set for in), at
-- 28 the status, a 32-bit integer in the byte order of the machine reading the capture (Lua's
-- own, which its bytecode's header gives).
local LITTLE_ENDIAN = byte(string.dump(function() end), 7) == 1
local COMPLETED = byte("C")

-- The status of a bulk-in read that completed with one, or nil.
local function failed_bulk_in(tvb)
  if tvb:len() < 48 then return nil end
  local event, transfer_type, endpoint = byte(tvb:raw(8, 3), 1, 3)
  if event ~= COMPLETED or transfer_type ~= URB_BULK or endpoint < 0x80 then return nil end
  local status = LITTLE_ENDIAN and tvb(28, 4):le_int() or tvb(28, 4):int()
  if status == 0 then return nil end
  return status
end
function register_reads() register_postdissector(g2_reads) end

function g2_reads.dissector(tvb, pinfo, tree)
  if pending == 0 and noted == 0 then return end
  local r
  if pinfo.visited then
    r = frames[pinfo.number]
    if r == nil or r.status == nil then return end
  else
    if pending == 0 or frames[pinfo.number] ~= nil or not from_device(pinfo) then return end
    local status = failed_bulk_in(tvb)
    if status == nil then return end
    r = take_failed_read(device(pinfo), status) or NOTHING
    frames[pinfo.number] = r
    if r.status then noted = noted + 1 end
  end
  if r.note == nil then return end
  local t = tree:add(g2, tvb(), "G2 bulk-in read")
  t:add(f.read_status, r.status)
  add_note(t, r)
  columns(pinfo, r.text)
end


DissectorTable.get("usb.product"):add(0x0ffc0002, g2)
g2:register_heuristic("usb.bulk", heuristic_bulk)
g2:register_heuristic("usb.interrupt", heuristic_interrupt)
