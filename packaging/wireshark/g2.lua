-- Wireshark dissector for the G2 synthesizer's USB traffic, on top of Wireshark's own USB
-- dissector: the frames sent on the bulk-out endpoint (length, payload, CRC, and the request's
-- name as Velorn's log titles it), the 16-byte packets of the interrupt endpoint (embedded
-- message, extended announcement, or neither) and the extended messages of the bulk-in
-- endpoint. It claims the G2 by vendor and product (0ffc:0002) when the capture holds the
-- descriptors, and otherwise by heuristics that check the length and the CRC.
--
-- It reads the request names from g2_requests.lua beside it, which the build writes. Copy both
-- from the build folder (packaging/wireshark/) into ~/.local/lib/wireshark/plugins/ to have
-- Wireshark load them, or pass this file to tshark with -X lua_script:g2.lua.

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
}
g2.fields = { f.length, f.payload, f.request, f.crc, f.crc_good, f.kind, f.message,
              f.extended_size, f.extended }

local bad_crc = ProtoExpert.new("g2.bad_crc", "bad CRC", expert.group.CHECKSUM,
                                expert.severity.ERROR)
g2.experts = { bad_crc }

local direction_field = Field.new("usb.endpoint_address.direction")
local transfer_type_field = Field.new("usb.transfer_type")
local URB_INTERRUPT = 1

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

-- A frame sent on the bulk-out endpoint.
local function frame_fits(tvb)
  local size = tvb:len()
  return size >= 5 and tvb(0, 2):uint() == size
end

local function dissect_frame(tvb, pinfo, tree)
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
  pinfo.cols.protocol = "G2"
  pinfo.cols.info = name
end

-- A 16-byte packet of the interrupt endpoint.
local function dissect_interrupt(tvb, pinfo, tree)
  local header = tvb(0, 1):uint()
  local kind = kinds[bit32.band(header, 0x0F)] or "neither"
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
end

-- An extended message read from the bulk-in endpoint.
local function dissect_extended(tvb, pinfo, tree)
  local size = tvb:len()
  local t = tree:add(g2, tvb(), "G2 extended message")
  t:add(f.extended, tvb(0, size - 2))
  add_crc(t, tvb, 0, size - 2, size - 2)
  pinfo.cols.protocol = "G2"
  pinfo.cols.info = "Extended message"
end

-- Claimed by vendor and product: every transfer of the device is the G2's.
function g2.dissector(tvb, pinfo, tree)
  local size = tvb:len()
  if size == 0 then return 0 end
  local transfer_type = transfer_type_field()
  if is_in() then
    if size == 16 and transfer_type ~= nil and transfer_type.value == URB_INTERRUPT then
      dissect_interrupt(tvb, pinfo, tree)
    elseif size >= 3 then
      dissect_extended(tvb, pinfo, tree)
    else
      return 0
    end
  elseif frame_fits(tvb) then
    dissect_frame(tvb, pinfo, tree)
  else
    return 0
  end
  return size
end

-- Without descriptors: claim only what has the G2's shape and a CRC that holds.
local function heuristic_bulk(tvb, pinfo, tree)
  local size = tvb:len()
  if is_in() then
    if size < 4 or crc16(tvb, 0, size - 2) ~= tvb(size - 2, 2):uint() then return false end
    dissect_extended(tvb, pinfo, tree)
    return true
  end
  if not frame_fits(tvb) or crc16(tvb, 2, size - 4) ~= tvb(size - 2, 2):uint() then
    return false
  end
  dissect_frame(tvb, pinfo, tree)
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
  return true
end

DissectorTable.get("usb.product"):add(0x0ffc0002, g2)
g2:register_heuristic("usb.bulk", heuristic_bulk)
g2:register_heuristic("usb.interrupt", heuristic_interrupt)
