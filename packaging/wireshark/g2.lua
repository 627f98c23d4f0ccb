-- Wireshark dissector for the G2 synthesizer's USB traffic, on top of Wireshark's own USB
-- dissector: the frames sent on the bulk-out endpoint (length, payload, CRC, and the request's
-- name as Velorn's log titles it), the 16-byte packets of the interrupt endpoint (embedded
-- message, extended announcement, or neither) and the extended messages of the bulk-in
-- endpoint. It claims the G2 by vendor and product (0ffc:0002) when the capture holds the
-- descriptors, and otherwise by heuristics that check the length and the CRC.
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
-- It reads the request names from g2_requests.lua beside it, which the build writes. Copy both
-- from the build folder (packaging/wireshark/) into ~/.local/lib/wireshark/plugins/ to have
-- Wireshark load them, or pass this file to tshark with -X lua_script:g2.lua; not while the
-- package's copy is installed, since Wireshark refuses a second protocol of the same name.

local g2 = Proto("g2", "G2 synthesizer")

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
}
g2.fields = { f.length, f.payload, f.request, f.crc, f.crc_good, f.kind, f.message,
              f.extended_size, f.extended, f.message_number, f.piece, f.received, f.pieces,
              f.piece_in, f.joined_in, f.read_status }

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
g2.experts = { bad_crc, join.timeout, join.error, join.incomplete, join.overflow,
               join.capture_start, join.unannounced }

local direction_field = Field.new("usb.endpoint_address.direction")
local transfer_type_field = Field.new("usb.transfer_type")
local urb_type_field = Field.new("usb.urb_type")
local urb_status_field = Field.new("usb.urb_status")
local bus_field = Field.new("usb.bus_id")
local device_field = Field.new("usb.device_address")
local URB_INTERRUPT = 1
local URB_BULK = 3

-- CRC-16 with polynomial 0x1021, MSB first, start 0, no final XOR.
local function crc16(tvb, offset, count)
  local crc = 0
  for i = offset, offset + count - 1 do
    crc = bit32.bxor(crc, bit32.lshift(tvb(i, 1):uint(), 8))
    for _ = 1, 8 do
      if bit32.btest(crc, 0x8000) then
        crc = bit32.band(bit32.bxor(bit32.lshift(crc, 1), 0x1021), 0xFFFF)
      else
        crc = bit32.band(bit32.lshift(crc, 1), 0xFFFF)
      end
    end
  end
  return crc
end

-- The requests as the console sends and titles them, from the table generated beside this
-- file at build time.
local here = debug.getinfo(1, "S").source:match("^@(.*[/\\])") or ""
local requests = dofile(here .. "g2_requests.lua")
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
  for i, byte in ipairs(row.tail) do
    if byte ~= GIVEN and byte ~= p[3 + i] then return false end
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

local function add_crc(tree, tvb, covered_from, covered_count, at)
  local carried = tvb(at, 2):uint()
  local good = crc16(tvb, covered_from, covered_count) == carried
  local item = tree:add(f.crc, tvb(at, 2))
  tree:add(f.crc_good, good)
  if not good then item:add_proto_expert_info(bad_crc) end
  return good
end

local function is_in()
  local direction = direction_field()
  return direction ~= nil and direction.value == 1
end

-- ---- Joining the pieces of extended messages ----
--
-- The first pass runs in capture order and decides what each read is; what it decides is kept
-- per frame, so that a later pass (a click in Wireshark, tshark -2) shows the same.

local devices = {}  -- per bus and device: { g2, announced, pending }
local frames = {}   -- per frame number: what the first pass decided about it

function g2.init()
  devices = {}
  frames = {}
end

local function device()
  local bus, address = bus_field(), device_field()
  local key = (bus and bus.value or 0) .. ":" .. (address and address.value or 0)
  local d = devices[key]
  if d == nil then
    d = { g2 = false, announced = 0, pending = nil }
    devices[key] = d
  end
  return d
end

local function progress(p)
  return p.received .. " of " .. p.size .. " bytes"
end

-- The host went on to something else while a message was still being joined.
local function end_pending(d)
  local p = d.pending
  if p == nil then return nil end
  d.pending = nil
  local why = p.timed_out and "the reading ended in a time-out" or "no more bytes came"
  return { note = join.incomplete,
           text = "Extended message " .. p.number .. " incomplete: " .. progress(p) .. ", " .. why }
end

local function announce(d, size)
  local ended = end_pending(d)
  d.announced = d.announced + 1
  if size > 0 then
    d.pending = { number = d.announced, size = size, received = 0, frames = {},
                  data = ByteArray.new() }
  end
  return ended
end

-- A bulk-in read that brought bytes; the first pass only.
local function take_read(d, tvb, number)
  local size = tvb:len()
  local p = d.pending
  if p == nil then
    if size >= 3 and crc16(tvb, 0, size - 2) == tvb(size - 2, 2):uint() then
      return { kind = "whole" }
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
    d.pending = nil
    return { kind = "stray", number = p.number, note = join.overflow,
             text = "Extended message " .. p.number .. ": a piece of " .. size ..
                    " bytes after " .. progress(p) .. " exceeds the announced size" }
  end
  p.data:append(tvb:bytes())
  p.received = p.received + size
  p.frames[#p.frames + 1] = number
  if p.received < p.size then
    return { kind = "piece", number = p.number, piece = #p.frames, received = p.received,
             size = p.size }
  end
  d.pending = nil
  for _, earlier in ipairs(p.frames) do
    if earlier ~= number then frames[earlier].joined_in = number end
  end
  if #p.frames == 1 then return { kind = "whole", number = p.number } end
  return { kind = "joined", number = p.number, data = p.data, pieces = p.frames }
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
  d.pending = nil
  return { note = join.error, status = status,
           text = "Read error " .. status .. " ended the joining of extended message " ..
                  p.number .. " (" .. progress(p) .. ")" }
end

-- What the first pass found for this frame, found once.
local function decided(pinfo, decide)
  if not pinfo.visited then frames[pinfo.number] = decide() or {} end
  return frames[pinfo.number] or {}
end

local function add_note(t, r)
  if r and r.note then t:add_proto_expert_info(r.note, r.text) end
end

-- A frame sent on the bulk-out endpoint.
local function frame_fits(tvb)
  local size = tvb:len()
  return size >= 5 and tvb(0, 2):uint() == size
end

local function dissect_frame(tvb, pinfo, tree)
  local r = decided(pinfo, function() return end_pending(device()) end)
  local size = tvb:len()
  local t = tree:add(g2, tvb(), "G2 frame")
  t:add(f.length, tvb(0, 2))
  local from = tvb(2, 1):uint() == 0x80 and 2 or 3
  local payload = {}
  for i = from, size - 3 do payload[#payload + 1] = tvb(i, 1):uint() end
  if size - 2 > from then t:add(f.payload, tvb(from, size - 2 - from)) end
  local name = request_name(payload)
  t:add(f.request, name)
  add_crc(t, tvb, 2, size - 4, size - 2)
  add_note(t, r)
  pinfo.cols.protocol = "G2"
  pinfo.cols.info = name
end

-- A 16-byte packet of the interrupt endpoint.
local function dissect_interrupt(tvb, pinfo, tree)
  local header = tvb(0, 1):uint()
  local kind = kinds[bit32.band(header, 0x0F)] or "neither"
  local r = decided(pinfo, function()
    local d = device()
    if kind == "extended announcement" then return announce(d, tvb(1, 2):uint()) end
    return end_pending(d)
  end)
  local t = tree:add(g2, tvb(), "G2 interrupt packet")
  t:add(f.kind, kind)
  pinfo.cols.protocol = "G2"
  if kind == "embedded" then
    local last = bit32.rshift(header, 4)  -- index of the last CRC byte
    if last >= 2 and last < tvb:len() then
      if last > 2 then t:add(f.message, tvb(1, last - 2)) end
      add_crc(t, tvb, 1, last - 2, last - 1)
    end
    pinfo.cols.info = "Embedded message"
  elseif kind == "extended announcement" then
    t:add(f.extended_size, tvb(1, 2))
    pinfo.cols.info = "Extended message of " .. tvb(1, 2):uint() .. " bytes announced"
  else
    pinfo.cols.info = "Interrupt packet of neither kind"
  end
  add_note(t, r)
end

-- An extended message, as one read brought it or as joined from its pieces.
local function dissect_extended(tvb, pinfo, tree, r)
  local size = tvb:len()
  local t = tree:add(g2, tvb(), "G2 extended message")
  if r.number then t:add(f.message_number, r.number) end
  if r.pieces then
    t:add(f.pieces, #r.pieces)
    for _, number in ipairs(r.pieces) do t:add(f.piece_in, number) end
  end
  if size >= 2 then
    if size > 2 then t:add(f.extended, tvb(0, size - 2)) end
    add_crc(t, tvb, 0, size - 2, size - 2)
  end
  pinfo.cols.protocol = "G2"
  if r.pieces then
    pinfo.cols.info = "Extended message " .. r.number .. " (" .. size ..
                      " bytes joined from " .. #r.pieces .. " pieces)"
  else
    pinfo.cols.info = "Extended message"
  end
end

-- A read on the bulk-in endpoint: a whole message, a piece of one, or bytes that fit none.
local function dissect_bulk_in(tvb, pinfo, tree)
  local r = decided(pinfo, function() return take_read(device(), tvb, pinfo.number) end)
  if r.kind == "whole" then
    dissect_extended(tvb, pinfo, tree, r)
  elseif r.kind == "joined" then
    dissect_extended(r.data:tvb("Joined extended message"), pinfo, tree, r)
  elseif r.kind == "piece" then
    local t = tree:add(g2, tvb(), "G2 piece of an extended message")
    t:add(f.message_number, r.number)
    t:add(f.piece, r.piece)
    t:add(f.received, r.received)
    if r.joined_in then t:add(f.joined_in, r.joined_in) end
    pinfo.cols.protocol = "G2"
    pinfo.cols.info = "Piece " .. r.piece .. " of extended message " .. r.number .. " (" ..
                      r.received .. " of " .. r.size .. " bytes)"
  else
    local t = tree:add(g2, tvb(), "G2 bulk-in bytes")
    if r.number then t:add(f.message_number, r.number) end
    add_note(t, r)
    pinfo.cols.protocol = "G2"
    pinfo.cols.info = r.text
  end
end

-- Claimed by vendor and product: every transfer of the device is the G2's.
function g2.dissector(tvb, pinfo, tree)
  local size = tvb:len()
  if size == 0 then return 0 end
  local transfer_type = transfer_type_field()
  if is_in() then
    if size == 16 and transfer_type ~= nil and transfer_type.value == URB_INTERRUPT then
      dissect_interrupt(tvb, pinfo, tree)
    else
      dissect_bulk_in(tvb, pinfo, tree)
    end
  elseif frame_fits(tvb) then
    dissect_frame(tvb, pinfo, tree)
  else
    return 0
  end
  if not pinfo.visited then device().g2 = true end
  return size
end

-- Without descriptors: claim only what has the G2's shape and a CRC that holds, and on the
-- bulk-in endpoint of a device already seen to be a G2 any read, so that its pieces join.
local function heuristic_bulk(tvb, pinfo, tree)
  local size = tvb:len()
  if is_in() then
    if size == 0 then return false end
    local known
    if pinfo.visited then
      local r = frames[pinfo.number]
      if r == nil then return false end
      if r.kind == "unclaimed" then
        -- A read before the device showed itself, in a capture that does so later.
        if not device().g2 then return false end
        frames[pinfo.number] = r.later
      end
      known = true
    else
      local d = device()
      known = d.g2 or d.pending ~= nil or
              (size >= 3 and crc16(tvb, 0, size - 2) == tvb(size - 2, 2):uint())
      if not known then
        -- Kept for a second pass, which knows whether the device turns out to be a G2.
        frames[pinfo.number] = { kind = "unclaimed", later = take_read(d, tvb, pinfo.number) }
      end
    end
    if not known then return false end
    dissect_bulk_in(tvb, pinfo, tree)
  else
    if not frame_fits(tvb) or crc16(tvb, 2, size - 4) ~= tvb(size - 2, 2):uint() then
      return false
    end
    dissect_frame(tvb, pinfo, tree)
  end
  if not pinfo.visited then device().g2 = true end
  return true
end

local function heuristic_interrupt(tvb, pinfo, tree)
  if tvb:len() ~= 16 or not is_in() then return false end
  local header = tvb(0, 1):uint()
  local kind = bit32.band(header, 0x0F)
  if kind == 2 then
    local last = bit32.rshift(header, 4)
    if last < 2 or crc16(tvb, 1, last - 2) ~= tvb(last - 1, 2):uint() then return false end
  elseif kind ~= 1 then
    return false
  end
  dissect_interrupt(tvb, pinfo, tree)
  if not pinfo.visited then device().g2 = true end
  return true
end

-- Reads that end without bytes reach no dissector of the G2; this one sees them, so that a
-- time-out or an error between the pieces of a message is noted where it happened.
local g2_reads = Proto("g2_reads", "G2 bulk-in reads without bytes")

function g2_reads.dissector(tvb, pinfo, tree)
  local urb_type, status = urb_type_field(), urb_status_field()
  local transfer_type = transfer_type_field()
  if urb_type == nil or status == nil or transfer_type == nil then return end
  if pinfo.visited then
    local r = frames[pinfo.number]
    if r == nil or r.status == nil then return end
  else
    local completed = urb_type.value == "C" or urb_type.value == 0x43
    -- A read that brought bytes was decided by the G2's dissector already.
    if not completed or status.value == 0 or transfer_type.value ~= URB_BULK or not is_in() or
       frames[pinfo.number] ~= nil then
      return
    end
  end
  local r = decided(pinfo, function() return take_failed_read(device(), status.value) end)
  if r.note == nil then return end
  local t = tree:add(g2, tvb(), "G2 bulk-in read")
  t:add(f.read_status, r.status)
  add_note(t, r)
  pinfo.cols.protocol = "G2"
  pinfo.cols.info = r.text
end

register_postdissector(g2_reads)

DissectorTable.get("usb.product"):add(0x0ffc0002, g2)
g2:register_heuristic("usb.bulk", heuristic_bulk)
g2:register_heuristic("usb.interrupt", heuristic_interrupt)
