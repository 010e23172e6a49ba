#!/usr/bin/env python3
"""Writes the seed corpus (fuzz/corpus/<target>/): small valid inputs of each
parser, and the legacy fixture files. Run from the repository root; the
seeds are committed, so this is only needed to change them."""
import os
import shutil
import struct
import sys

root = os.path.dirname(os.path.abspath(__file__))
fixtures = sys.argv[1] if len(sys.argv) > 1 else None


def put(target, name, data):
    d = os.path.join(root, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('cp1251'))


def crc_modbus(b):
    crc = 0xFFFF
    for x in b:
        crc ^= x
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def crc_x25(b):
    crc = 0xFFFF
    for x in b:
        crc ^= x
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def with_crc(b, f=crc_modbus):
    return bytes(b) + struct.pack('<H', f(bytes(b)))


def chunks(data, size):
    out = b''
    for i in range(0, len(data), size):
        part = data[i:i + size]
        out += bytes([len(part) - 1]) + part
    return out


# Versions.txt, Parameters.txt
put('versions_txt', 'crlf', '0205 0101\r\n0206 0101\r\n0300 0102\r\n')
put('versions_txt', 'lf', '0205 0101\n0206 0101')
put('versions_txt', 'letters', '02a5 01B1\r\n\r\n  \r\n')
put('parameters_txt', 'full',
    'DATA_BASE_IP=127.0.0.1\r\nDATA_BASE_USER=zr3\r\nDATA_BASE_PASS=secret\r\n'
    'DATA_BASE_PORT=3306\r\nDATA_BASE_ENABLE=1\r\n')
put('parameters_txt', 'repeated', 'DATA_BASE_IP= host \nDATA_BASE_IP=other\n# note\nDATA_BASE_ENABLE=0')

# settings.ini: first byte = length of the value to write, then the value, then the file.
ini = ('[Settings\\Common]\r\nComPln5=1\r\nPoveritel="Иванов И.И."\r\n; comment\r\n'
       '[Settings\\Ports]\r\nCOM1=/tmp/zr3-stand\r\n[Settings\\Binary]\r\nBlock=00FF10A0\r\n')
put('profile_store', 'common', bytes([5]) + b'hello' + ini.encode('cp1251'))
put('profile_store', 'lf', bytes([0]) + b'[a]\nk = v \n[A]\nK=2\n')

# Hex cells: version | A1 | A2 | C1 | C2 | Kalibr.
version = bytearray(38)
struct.pack_into('<H', version, 0, 5890)
struct.pack_into('<H', version, 2, 0x0205)
struct.pack_into('<H', version, 4, 0x0101)
for platform, arch, cur, cal, name in ((0x0400, 222, 222, 256, 'compact'), (0x0502, 286, 278, 294, 'full')):
    struct.pack_into('<H', version, 6, platform)
    cells = [bytes(version).hex().upper()] + [bytes((i * 7) & 0xFF for i in range(arch)).hex().upper()] * 2 + \
            [bytes((i * 3) & 0xFF for i in range(cur)).hex().upper()] * 2 + [bytes(range(256))[:cal].hex().upper() if cal <= 256 else (bytes(range(256)) + bytes(cal - 256)).hex().upper()]
    put('hex_text', name, '|'.join(cells))
put('hex_text', 'lower', '0aff10')
put('hex_text', 'odd', 'ABC')

# Identification line of the simulated calculator; one with a report after it.
hello = ('{"vendor_id": 8263, "product_id": 769, "manufacturer": "Texas Instruments", '
         '"product": "MSP430-based HID Device", "serial": "15012345", '
         '"input_report_length": 64, "output_report_length": 64}')
put('hid_hello', 'calculator', hello)
put('hid_hello', 'with_report', hello.encode() + b'\n' + bytes([0x3F, 9, 8]) + bytes(range(8)) + bytes(53))
put('hid_hello', 'escapes', '{"vendor_id":1,"product_id":2,"manufacturer":"\\u0422\\ud83d\\ude00\\n","product":"x",'
    '"serial":"","input_report_length":3,"output_report_length":8192,"extra":[1]}'.replace('[1]', 'true'))

# Channel: protocol, function, count, echo, destination size, then chunks.
regs = 0x20
rtu = with_crc([0, 3, 2 * regs] + [i & 0xFF for i in range(2 * regs)])
put('channel_framing', 'rtu', bytes([0, 0, regs, 0, 1]) + chunks(rtu, 30))
put('channel_framing', 'rtu_echo', bytes([0, 0, regs, 1, 1]) + chunks(rtu, 80))
put('channel_framing', 'rtu_exception', bytes([0, 2, 1, 0, 1]) + chunks(with_crc([0, 0x90, 2]), 5))
put('channel_framing', 'rtu_write', bytes([0, 2, 1, 0, 1]) + chunks(with_crc([0, 16, 0, 0x10, 0, 1]), 8))
put('channel_framing', 'rtu_combined', bytes([0, 3, 2, 0, 1]) + chunks(with_crc([0, 0x48, 0, 0, 0, 1, 1, 2, 3, 4]), 12))
body = bytes([0, 3, 4, 1, 2, 3, 4])
lrc = (-sum(body)) & 0xFF
put('channel_framing', 'ascii', bytes([1, 0, 2, 0, 1]) + chunks(b':' + (body + bytes([lrc])).hex().upper().encode() + b'\r\n', 7))
stuffed = with_crc(body)
esc = b''.join(bytes([0x7D, x ^ 0x20]) if x in (0x7E, 0x7F, 0x7D) or x < 0x20 else bytes([x]) for x in stuffed)
put('channel_framing', 'stuffed', bytes([2, 0, 2, 0, 1]) + chunks(b'\x7e' + esc + b'\x7f', 9))
put('channel_framing', 'raw', bytes([3, 0, 2, 0, 0]) + chunks(b'Ok\r\n', 4))
put('channel_framing', 'tcp', bytes([4, 0, 2, 0, 1]) + chunks(bytes([0, 0, 0, 0, 0, len(body)]) + body, 5))
put('channel_framing', 'x25', bytes([5, 0, regs, 0, 1]) + chunks(with_crc([0, 3, 2 * regs] + [7] * (2 * regs), crc_x25), 40))

# HID reports: length choice, destination size, then whole 64-byte reports.
frame = rtu
reports = b''
for i in range(0, len(frame) + 1, 61):
    part = frame[i:i + 61]
    reports += bytes([0x3F, len(part) + 1, len(part)]) + part + bytes(61 - len(part))
put('hid_reports', 'frame', bytes([0, 1]) + reports)
put('hid_reports', 'foreign_first', bytes([0, 1]) + bytes([0x01, 9, 8]) + bytes(61) + reports)
put('hid_reports', 'short_reports', bytes([0xD0, 1]) + bytes([0x3F, 4, 3, 1, 2, 3]) * 4)

# Protocol engine: op, variant, start (2 bytes), n, start2, n2, then answers (length, bytes).
def answer(b):
    return bytes([len(b)]) + b
read = with_crc([0, 3, 8] + list(range(8)))
put('protocol_answer', 'read', bytes([0, 0, 0, 0, 1, 0, 0]) + answer(read))
put('protocol_answer', 'read_exception', bytes([0, 0, 0, 0, 1, 0, 0]) + answer(with_crc([0, 0x83, 2])) * 3)
put('protocol_answer', 'write', bytes([1, 0, 0, 0x10, 1, 0, 0]) + answer(with_crc([0, 16, 0, 1, 0, 3])))
put('protocol_answer', 'combined', bytes([2, 1, 0, 0, 1, 1, 2]) +
    answer(with_crc([0, 0x48, 0, 0, 0, 0] + list(range(12)))) + answer(with_crc([0, 0x48, 0, 0, 0, 1] + [0] * 12)))

# Stand: operation, then chunks (length - 1, bytes): echo of the command and "Ok".
put('stand_answer', 'search', bytes([0]) + chunks(b'Wd\x00\r\nOk\r\n', 6))
put('stand_answer', 'ok_only', bytes([4]) + chunks(b'Ok\r\n', 4))
put('stand_answer', 'pulses', bytes([2]) + chunks(b'Ok\r\n', 4) * 5)
put('stand_answer', 'noise', bytes([1]) + chunks(b'\x00\xffOK\r\nOk', 3) * 4)

# arshin_params.txt (Windows-1251, lines end in CRLF).
put('arshin_params', 'full',
    'ORGANIZATION_OLD=[ООО Прежняя] ORGANIZATION_NEW=[ООО Новая]\r\n'
    'ORGANIZATION_WORK=[ООО "Поверка & К"]\r\n'
    'ORGANIZATION_OLD_CODE=[ВЮБ] ORGANIZATION_NEW_CODE=[ВЮВ] ORGANIZATION_WORK_CODE=[ВЮА]\r\n'
    'REGISTER_NUMBER_OLD=[12345-10] REGISTER_NUMBER_NEW=[61127-17] REGISTER_NUMBER_WORK=[61127-17]\r\n'
    'METHODIC_OLD=[МП 2550-0001-2010] METHODIC_NEW=[МП 2550-0123-2017] METHODIC_WORK=[МП]\r\n'
    'CERTIFICATE_NUMBER_OLD=[RA.RU.1] CERTIFICATE_NUMBER_NEW=[RA.RU.2] CERTIFICATE_NUMBER_WORK=[RA.RU.311234]\r\n'
    'METROLOGIST_LASTNAME=[Иванов И.И.] METROLOGIST_LASTNAME=[Петров П.П.]\r\n'
    'MIETA_NUMBER=[3.2.ВЮА.0012.2019] MIETA_NUMBER=[3.2.ВЮА.0013.2019]\r\n'
    'MI=[Калибратор] MI_TYPENUM=[12345-06] MI_MANUFACTURENUM=[001]\r\n'
    'MI=[Термометр] MI_TYPENUM=[54321-01] MI_INVENTOTYNUM=[ИНВ-7]\r\n')
put('arshin_params', 'quirks',
    'код: ORGANIZATION_WORK_CODE=[ВЮА] ORGANIZATION_WORK=[Альфа]\r\n'
    'METHODIC_NEW=[a] METHODIC_NEW=[b]\r\nMETHODIC_OLD=[open\r\n'
    'REGISTER_NUMBER_OLD=[1]REGISTER_NUMBER_NEW=[2]\r\nCERTIFICATE_NUMBER_WORK =[x]\r\n'
    'MI=[C] MI_INVENTOTYNUM=[D] MI=[E] MI_TYPENUM=[F]\r\nMI_TYPENUM=[orphan]\r\n'
    'REGISTER_NUMBER_WORK=[]\r\n \r\n\r\nCERTIFICATE_NUMBER_NEW=[last]')
put('arshin_params', 'many', ''.join('MIETA_NUMBER=[N%d]\r\n' % i for i in range(1, 12)) +
    ''.join('MI=[M%d] MI_TYPENUM=[T%d] MI_MANUFACTURENUM=[%d]\r\n' % (i, i, i) for i in range(1, 12)))
put('arshin_params', 'brackets', 'MIETA_NUMBER=[a[b] MI=[[x] MI_TYPENUM=[y[] ORGANIZATION_WORK=[ ]\r\n')
put('arshin_params', 'lf_only', 'ORGANIZATION_WORK=[ООО]\nMETHODIC_NEW=[МП]\n')

# The exporter's input.txt (Windows-1251): lines as the station writes them.
sound = [('REGISTER_NUMBER', '61127-17'), ('SERIAL_NUMBER', '21-005678'), ('DEVICE_NAME', 'ЗР3-01М'),
         ('SIGN_CIPHER', 'ВЮА'), ('ORGANIZATION', 'ООО "Поверка & К"'),
         ('VRF_DATE', '2021-05-13+03:00'), ('VALID_DATE', '2025-05-12+03:00'),
         ('CERT_NUMBER', 'RA.RU.311234'), ('SIGN_PASS', '1'), ('SIGN_DEV', '1'),
         ('METHODIC_NAME', 'МП 2550-0123-2017'), ('STICKER_NUMBER', '12345678901'),
         ('PRODUCTION_YEAR', '2021'), ('METROLOGIST_LASTNAME', 'Сидоров С.С.'),
         ('MIETA_NUMBER', '3.2.ВЮА.0012.2019'), ('MI', 'Калибратор'), ('MI_TYPENUM', '12345-06'),
         ('MI_MANUFACTURENUM', '001'), ('TEMPERATURE', '22.500 °C'), ('PRESSURE', '101.320 кПа'),
         ('HUMIDITY', '45.300 %'), ('TYPE', 'PERIODICAL')]


def line(fields, end='\r\n'):
    return ''.join('%s=[%s] ' % kv for kv in fields) + end


def changed(fields, **values):
    return [(k, values.get(k, v)) for k, v in fields]


unfit = [(k, {'SIGN_PASS': '0', 'SIGN_DEV': '0', 'STICKER_NUMBER': 'Нет'}.get(k, v))
         for k, v in sound if k != 'VALID_DATE'] + [('REASONS', 't1.1, Qтв.1')]
put('arshin_input', 'two_sound', line(sound) + line(changed(sound, SERIAL_NUMBER='21-005679')))
put('arshin_input', 'unfit', line(sound) + line(unfit))
put('arshin_input', 'primary', line(changed(sound, TYPE='PRIMARY', VALID_DATE='', METROLOGIST_LASTNAME='',
                                            PRODUCTION_YEAR='')))
put('arshin_input', 'inventory', line([('MI_INVENTOTYNUM', 'ИНВ-7') if k == 'MI_MANUFACTURENUM' else (k, v)
                                       for k, v in sound]))
put('arshin_input', 'markup', line(changed(sound, SERIAL_NUMBER='<1&2>', DEVICE_NAME='a"b\'<c>\r')))
put('arshin_input', 'station', line(changed(sound, STICKER_NUMBER='Нет', VRF_DATE='2021-05-13-00:00',
                                            VALID_DATE='2025-05-12Z')))
put('arshin_input', 'lf_and_noise', '\n junk A=[1]xB=[2] C=[]\n' + line(sound, '\n') + 'X=[open')

# Legacy Jet files: the fixtures themselves.
if fixtures:
    for name in ('legacy-empty.mdb', 'legacy-old17.mdb', 'legacy.mdb'):
        d = os.path.join(root, 'corpus', 'legacy_mdb')
        os.makedirs(d, exist_ok=True)
        shutil.copyfile(os.path.join(fixtures, name), os.path.join(d, name))
