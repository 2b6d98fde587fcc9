#!/usr/bin/env python3
# Writes the small seed corpora of fuzz/corpus/ (run from fuzz/): a few well-formed inputs per
# target, from which the fuzzers mutate.
import os, struct

def w(d, name, data):
    os.makedirs(os.path.join('corpus', d), exist_ok=True)
    open(os.path.join('corpus', d, name), 'wb').write(data)

def xor(b):
    x = 0
    for c in b:
        x ^= c
    return x

def ntc(payload, rx=0, tx=1):
    h = bytearray(b'@NTC' + struct.pack('<IIH', rx, tx, len(payload)))
    h.append(xor(payload))
    h.append(xor(h[:15]))
    return bytes(h) + payload

def crc8(data):
    crc = 0
    for b in data:
        for _ in range(8):
            mix = (crc ^ b) & 1
            crc >>= 1
            if mix:
                crc ^= 0x8C
            b >>= 1
    return crc

def scr(t, mask=0xA5):
    out = bytearray()
    for b in t:
        if b in (0, 0xFF):
            out.append(b)
            continue
        r = ((b >> 2) | (b << 6)) & 0xFF
        out.append(r if r in (mask, mask ^ 0xFF) else r ^ mask)
    return bytes(out)

cp = lambda s: s.encode('cp1251')
w('ini', 'settings.ini', cp('[Настройки]\r\nАктивный режим=3\r\nТип отчета=1\r\nРабочая папка=C:\\VNT\r\n[Ключи]\r\nWialon=key1.key\r\n'))
w('ini', 'bom.ini', b'\xef\xbb\xbf' + '[Настройки]\nКлюч маски=0xA5\n; note\n'.encode())
w('text', 'cp1251.txt', cp('Ошибка датчика\r\nПерегрузка\rНорма\n'))
w('text', 'utf16.txt', b'\xff\xfe' + 'Стрела\r\nКрюк'.encode('utf-16-le'))
w('text', 'utf8.txt', b'\xef\xbb\xbf' + 'Угол;град\r\n'.encode())
w('scrambled', 'log.dll', bytes([0xA5]) + scr(cp('13.12.2026 10:00:00 PC user\r\n')))
w('scrambled', 'key.key', bytes([0x3C]) + scr(cp('login\r\npassword\r\n'), 0x3C))
w('tables', 'err.vnt', cp('Ошибки\r\nОбрыв датчика длины\r\nПерегрузка\r\nКонцевик\r\n'))
w('tables', 'grf.vnt', cp('Графики\r\nУгол;град\r\nДлина;м\r\nВылет;м\r\n'))
payload = bytearray(259)
payload[96 - 16:98 - 16] = struct.pack('<H', 2500)
payload[107 - 16] = 0x08
payload[112 - 16] = 85
payload[120 - 16:122 - 16] = struct.pack('<H', 6000)
w('answer', 'crane.bin', ntc(bytes(payload)))
w('answer', 'zkt.bin', ntc(bytes(131)))
w('answer', 'ffff.bin', b'\xff' * 275)
w('answer', 'crlf.bin', b'\r\n' + ntc(bytes(payload))[:273])
init = bytearray([0x31, 0x37, 0x10] + [0] * 17)
init[10] = 0x42
init = bytes(init[:20]) + bytes([crc8(init[:20])])
w('bus', 'init.bin', init)
st = bytes([0x31, 0x42, 0x06, 0x40, 0, 0, 0xdc, 0x05])
w('bus', 'state.bin', st + bytes([crc8(st)]))
w('bus', 'requests.bin', bytes([0x31, 0x37, 0x10, 0xAB, 0x31, 0x37, 0x06, crc8(bytes([0x31, 0x37, 0x06]))]))
req = bytes.fromhex('404e544300000000010000000300544f2a3f41')
w('ntcstream', 'request.bin', req)
w('ntcstream', 'garbage_then_request.bin', b'xx@NTyy' + req + req[:7])
w('ntcstream', 'command.bin', ntc(b'*!UC RS485,313710AB'))
trace = ['"01.02.2024 10:00:00"'] + ['"0.00"'] * 15 + ['2500', '3', '4', '0', '6000', '120', '1800', '150', '900', '35', '2056', '4', '1', '85'] + ['0'] * 20 + ['"55.75,37.62"']
w('reportline', 'trace.csv', ';'.join(trace).encode() + b'\r\n')
sensors = ['2024-02-01T10:00:00Z', '2500', '1800', '150', '900', '35', '2056', '4', '1', '85', '3', '4', '0', '6000', '120'] + ['0'] * 8 + ['7', '55.75', '37.62']
w('reportline', 'sensors.csv', ';'.join(sensors).encode())
w('layout', 'lir.txt', 'Отчет ЛИР-90С\n1\tПаспорт\t0\t16\tHex\n2\tВылет\t32\t2\tFloat\t0,01\n'.encode())
w('layout', 'og.txt', cp('Отчет ОГ-2С;1;Дата;8;0.5\r\n').decode('cp1251').encode())
w('wialon', 'login.json', b'{"eid":"abc","user":{"id":5,"nm":"user"},"tm":1700000000}')
w('wialon', 'units.json', b'{"items":[{"nm":"Crane_1","id":12,"lmsg":{"t":1700000000,"pos":{"x":37.62,"y":55.75}}}],"totalItemsCount":1}')
w('wialon', 'error.json', b'{"error":4}')
w('wialon', 'form.txt', b'svc=core/login&params=%7B%22token%22%3A%22x%22%7D')
