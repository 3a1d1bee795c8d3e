#!/usr/bin/env python3
"""Writes the structured seed inputs and the fault-finding inputs of fuzz/corpus/.

    python3 fuzz/make_seeds.py fuzz/corpus

Each target's input format is the order in which its fuzz target takes values off the
input (fuzz/fuzz_input.h: Byte, U16, U32, Range = lo + U32 % span, Until). Inputs
found by fuzzing are added to the corpus as they are, not generated here.
"""
import struct, os, sys
root = sys.argv[1]
def put(target, name, data):
    d = os.path.join(root, target); os.makedirs(d, exist_ok=True)
    open(os.path.join(d, name), 'wb').write(data)
u8 = lambda v: struct.pack('<B', v & 0xff)
u16 = lambda v: struct.pack('<H', v & 0xffff)
u32 = lambda v: struct.pack('<I', v & 0xffffffff)
def rng(lo, v):  # Input.Range(lo,hi) = lo + U32 % (hi-lo+1): pass v-lo
    return u32(v - lo)

# settings_file: U16 length, file bytes, then ops: kind, section\1key\1value\1
def ini(name, text, ops):
    b = u16(len(text)) + text
    for kind, s, k, v in ops:
        b += u8(kind) + s + b'\x01' + k + b'\x01' + v + b'\x01'
    put('settings_file', name, b)
ini('seed_sections', b'; top\r\n[Normal]\r\nMTF_EN=1\r\nName = "quoted"\r\n[ParaList]\r\n0x30,0x01,\r\n',
    [(0, b'NORMAL', b'MTF_EN', b'0'), (1, b'New', b'k', b' v '), (2, b'Normal', b'Name', b''), (3, b'ParaList', b'', b'')])
ini('seed_lf_no_break', b'[A]\nx=1\n[B]\ny=2', [(0, b'B', b'z', b'3'), (0, b'C', b'q', b'"a"')])
ini('regress_lone_cr', b'[S]\r\nk=v\r', [(0, b'S', b'k2', b'x')])
ini('seed_lone_cr_new_section', b'[S]\r\nk=v\r', [(0, b'T', b'k', b'x')])
ini('seed_refused', b'[S]\r\nk=1\r\n', [(0, b'S', b'=bad', b'x'), (0, b'', b'k', b'v'), (0, b'S', b'[k', b'v')])

# sensor_config: plain files
base = open(os.path.join(root, '../../app/res/CameraConfig/SIM4208.ini'), 'rb').read()
put('sensor_config', 'seed_sim4208.ini', base)
put('sensor_config', 'seed_register_sections.ini', open(os.path.join(root, '../../tests/data/config/register_sections.ini'),'rb').read())
small = (b'[Sensor]\r\nSensorName = TST\r\nwidth=640\r\nheight=480\r\nSlaveID=0x6c\r\nmode=4\r\n'
         b'outformat = 3\r\n[ParaList]\r\n0x0100,0x01,\r\n0x3012,0x0a // comment\r\n')
put('sensor_config', 'regress_outformat_48', small.replace(b'outformat = 3', b'outformat = 30'))
put('sensor_config', 'regress_quoted_name', small.replace(b'SensorName = TST', b'SensorName = ""TST""'))
put('sensor_config', 'regress_name_control_blank', small.replace(b'SensorName = TST', b'SensorName = \x01 TST'))

# library_builder: descriptions
demo = open(os.path.join(root, '../../app/config/libtool/demo_library.txt'), 'rb').read()
put('library_builder', 'seed_demo.txt', demo)
put('library_builder', 'seed_small.txt', b'magic Q2\nnotice n\nrecent S1\nvendor Acme\nsensor S1\nwidth 640\nParaList 0x0103,0x01 / 0x0100,0x01\nSleepParaList 1,2\nvendor Bee\nsensor S2\n')
put('library_builder', 'regress_nul_vendor.txt', b'vendor A\x00B\nsensor S1\nsensor S2\nvendor C\x00D\nsensor S3\nsensor S4\n')
put('library_builder', 'regress_empty_magic.txt', b'magic\nvendor A\nsensor S\n')
put('library_builder', 'regress_102_vendors.txt', b''.join(b'vendor V%d\n' % i for i in range(102)))
put('library_builder', 'regress_long_table.txt', b'vendor A\nsensor S\nParaList' + b' 0,0' * 40961 + b'\n')

# stream_block: geometry then blocks. width Range(1,200) height Range(1,24) type byte align byte mode byte
def stream(name, width, height, typ, align, windows, cap, blocks):
    b = rng(1, width) + rng(1, height) + u8(typ) + u8(1 if align else 0) + u8(1 if windows else 0)
    if windows:
        b += rng(1, len(windows))
        for (x, w, y, h) in windows:
            b += u32(x) + rng(1, w) + u32(y) + rng(1, h)
        b += u8(0)
    b += u32(cap)  # Range(0,600)
    for kind, payload in blocks:
        if kind in (0, 1):
            b += u8(kind) + u8(0)
        elif kind == 2:
            b += u8(2) + rng(1, len(payload)) + payload
    put('stream_block', name, b)
# types index into kTypes: 0->0, 1->1 ...
lineB = 60  # width 60 type 1 (one byte per pixel)
img = bytes((i * 7) & 0xff for i in range(64 * 4 + 100))
stream('seed_single_padded', 60, 4, 1, True, None, 100, [(0, b''), (2, img[:200]), (2, img[200:356]), (1, b'')])
stream('seed_single_unpadded', 64, 3, 1, False, None, 0, [(0, b''), (2, img[:192]), (1, b''), (0, b''), (2, img[:50]), (1, b'')])
winbytes = bytes(range(16)) * 2 + b'\x00\xff\x00\xff' + b'tail'
stream('seed_windows', 60, 4, 1, True, [(0, 10, 1, 2)], 64, [(0, b''), (2, winbytes[:20]), (2, winbytes[20:]), (1, b'')])

# command_ack: ops: op byte, params, script bytes consumed by the filter in order
ca = b''
ca += u8(0) + rng(0, 16) + u8(0) + u8(0)          # read 16 bytes, ack as made
ca += u8(3) + u8(0) + rng(0, 16) + u8(0)          # port block read, ack as made
put('command_ack', 'seed_plain', ca)
# regression: short port acknowledge (script case 5: 8 data bytes of 24 asked, length field matched)
sa = u8(3) + u8(0) + rng(0, 16) + u8(5) + rng(0, 8) + u8(1)
put('command_ack', 'regress_short_port_ack', sa)
sm = u8(0) + rng(0, 16) + u8(0) + u8(5) + rng(0, 4) + u8(1)
put('command_ack', 'seed_short_memory_ack', sm)

# board_command: ops kind byte ...
def addr_pick(i): return u8(i)  # index into kAddresses (i < 0xF0 and (i&4)==0 keeps offset 0 ... offset byte follows)
def readmem(idx, n, big=False):
    return u8(0) + u8(idx) + u8(0) + (u8(1) + u16(n) if big else u8(0) + rng(0, n))
def writemem(idx, data):
    return u8(1) + u8(idx) + u8(0) + rng(0, len(data)) + data
def port(port_no, frame, readlen, big=True):
    return u8(3) + rng(0, len(frame)) + frame + u8(port_no) + (u8(1) + u16(readlen) if big else u8(0) + rng(0, readlen))
def raw_addr(a):
    return u8(0xF0) + u32(a >> 32) + u32(a & 0xffffffff)
put('board_command', 'seed_registers', readmem(0, 4) + writemem(12, u32(64)) + readmem(13, 4) + readmem(8, 32))
# EEPROM: one-byte write to bus 0 slave 0xA0 in the window form (no register bytes), then a read
eeprom_hi = (0xA2 << 16)
eeprom = (eeprom_hi << 32) | 0x010F0000
put('board_command', 'regress_eeprom_one_byte_write',
    u8(1) + raw_addr(eeprom) + rng(0, 1) + b'\xf0' + u8(0) + raw_addr(eeprom) + u8(0) + rng(0, 64))
put('board_command', 'regress_firmware_length_crc', writemem(12, u32(0xffffffff)) + readmem(13, 4))
put('board_command', 'regress_port_read_65535', port(3, bytes(16), 65535))
put('board_command', 'regress_zero_length_windows',
    readmem(4, 0) + writemem(4, b'') + readmem(5, 0) + writemem(5, b'') + readmem(10, 0) + writemem(10, b'') + readmem(6, 0))
tw = writemem(33, u32(1)) + writemem(32, u32(1)) + writemem(34, u32(0x10000)) + writemem(35, u32(0x10000)) + writemem(36, u32(0)) + writemem(37, u32(0))
put('board_command', 'regress_test_window_sizes', tw)

# measure
put('measure', 'seed_pod', u8(0) + rng(1, 32) + rng(1, 32) + bytes(range(0, 256, 3)) [:1] + b'')
put('measure', 'seed_pog', u8(1) + rng(1, 40) + rng(1, 40) + rng(0, 64) + bytes(range(64)) + u8(1) + u8(3) + rng(0,5) + u8(3) + rng(0,9))
put('measure', 'seed_mtf', u8(2) + rng(1, 16) + rng(1, 16) + rng(0, 16) + bytes([0, 255] * 8) + rng(0, 2) + u8(0) + rng(0, 14) + rng(0, 1) + u8(0) + rng(0, 15))
put('measure', 'seed_best_code', u8(3) + rng(1, 1) + rng(1, 1) + rng(0, 0) + rng(0, 5) + (u8(3) + rng(0, 10) + u8(5) + u32(65536 * 3)) * 5 + u8(0))
put('measure', 'seed_centre_rgbir', u8(4) + rng(1, 8) + rng(1, 8) + rng(0, 4) + b'\x10\x80\xff\x20' + u8(3) + rng(0, 10))
put('measure', 'seed_rgbir', u8(5) + rng(1, 8) + rng(1, 8) + rng(0, 4) + b'\x10\x80\xff\x20' + rng(0, 10))

# enum_names: kind byte, path \0, [name \0, ...]
long_name = b'L' * 255
e = b''
for i in range(3):
    e += u8(1 | 2 | 4) + b'&mi_00#x#{g}\\ABC%d\x00' % i + long_name + b'\x00'
put('enum_names', 'regress_long_repeated_names', e)
e2 = u8(1) + b'&mi_02#6&1&0&0000#{g}\\FX3#AB1\x00' + u8(1 | 4) + b'#x#{g}\\Q\x00' + u8(5)
put('enum_names', 'seed_paths', e2)

# test_param_file: U32 frame width, U32 frame height, the file.
put('test_param_file', 'seed_ranges', u32(640) + u32(480) +
    b'[_Shading]\r\nLuminance Shading Limit=-2147483648\r\nWOI width=637\r\n[_Color]\r\nC0.CbStd=300\r\n'
    b'[_MTF]\r\nB4.limit=1010\r\nB0.x=50\r\n[SIR_POG]\r\nPOG_Thres=7\r\n')
put('test_param_file', 'seed_in_range', u32(4208) + u32(3120) + b'[_SNR]\r\nSNR.Limit=20\r\n[_POD]\r\nPOD_iSizeA=1\r\n')

# pin_file: the file.
put('pin_file', 'seed_pins', b'[PIN]\r\nPIN01=MCLK\r\nPIN02=PIN_FRAME_REFRESH\r\nPIN03= D0 ),x\r\nPIN26=;\r\n')

# register_script: Range(0, 400) capacity, a field line, the script file.
put('register_script', 'seed_script', rng(0, 15) + b'+-5\n' +
    b'[ParaList]\r\n1,0x6c,0x0202,0x33,3 // write\r\n0,0,0,200,0\r\n2,0x6c,0x0016,0,3\r\n[Other]\r\n1,2,3,4,5\r\n')
put('register_script', 'seed_long_list', rng(0, 400) + b','.join([b'1'] * 65) + b'\n[paralist]\n0x,0xffffffff1,-,+7,\n')
