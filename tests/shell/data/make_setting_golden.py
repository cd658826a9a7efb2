#!/usr/bin/env python3
# Writes setting_golden.dat by hand from the record layout, independently of the program:
#   0x02, key name NUL-padded to 48 bytes, value length (2 bytes, big-endian), value, 0x03
# one record per key in key order. The state described: defaults, with ServerAddress
# "127.0.0.1", ServerPort 7001, _gi 12, Font_Name "ゴシック" (UTF-8), COMM_TVS_20 "last one".
# IniParam, ScanFormat, AutoCommit are never written; AutoPowerOff is left out because both
# its value and its second value are "0".
import struct, sys

NUM, TXT = 'n', 't'
keys = [
    ('ServerAddress', TXT, ''), ('ServerPort', NUM, 6667), ('_gi', NUM, -1), ('AutoPowerOff', TXT, ''),
    ('GUIMode', NUM, 2), ('SIP', NUM, 1), ('HalfRowMode', NUM, 1), ('_si', TXT, ''), ('GPS_InterTime', NUM, 0),
    ('ReceiveTimeout', NUM, 18), ('UploadTimeout', NUM, 120), ('GetFocus', NUM, 0), ('Screen_Gap_Y', NUM, 0),
    ('IgnoreUPC-A', NUM, 1), ('IniParam', TXT, ''), ('ResumeToIndex', TXT, ''), ('Buzzer_Volume', NUM, 2),
    ('Buzzer_Pitch', NUM, 1), ('autobatch', NUM, 0), ('LoggingType', TXT, ''), ('ToolTip_Text', NUM, 0),
    ('Connect_Retry', NUM, 3), ('Connect_Timeout', NUM, 3), ('Font_Path', TXT, ''), ('Font_Name', TXT, ''),
    ('Font_Size', NUM, 1), ('Batch_Retry', NUM, 0), ('_cp', TXT, ''),
] + [(n, NUM, 0) for n in 'ScanLimit VKDownLimit VKUpClear ScreenTouch BKSPToC InputType9Btn'.split()] + [
    ('ScanFormat', TXT, ''),
] + [(n, TXT, '') for n in 'NGIgnore ScanRepeat Error_F1_Key BuzzerKeyNG'.split()] + [
    ('ScriptDebug', NUM, 0), ('UpdateAutoInstall', NUM, 0), ('AutoRequest', TXT, ''),
    ('Control_Size_Mode', NUM, 1), ('Logout', NUM, 1), ('CancelURL', TXT, ''), ('LogOffset', NUM, 0),
    ('NGValue', NUM, 0), ('ScriptFile', TXT, ''), ('Strobo_Stat', NUM, 0), ('ScanCLimit', NUM, 0),
    ('ErrorPage', TXT, ''), ('AutoCommit', TXT, ''), ('BuzzerKey', NUM, 0), ('CradleType', NUM, 1), ('_ui', TXT, ''),
] + [(n, NUM, 1) for n in 'Display_SerialNo Display_Battery Display_File_Style'.split()] + [
    ('BLight_Bright', TXT, ''), ('Power_Enable', NUM, 1), ('TaskBar_InterTime', NUM, 10), ('URLAppend', TXT, ''),
    ('KeyLight_Bright', TXT, ''), ('Print_BTConnect', NUM, 0), ('NetworkPriority', NUM, 1),
] + [(n, TXT, '') for n in 'IME_Key PowerToIndex FtpServer BackSpaceKey'.split()] + [
    ('ScanMode', NUM, 2), ('BuzzerFrequency', NUM, 1),
] + [(n, TXT, '') for n in ('Screen_Battery Screen_Time taskbar taskbar.caption taskbar.data taskbar.ime '
                            'taskbar.bt taskbar.phone taskbar.wlan taskbar.battery taskbar.scan taskbar.time '
                            'taskbar.minimize taskbar.maximize taskbar.closebox taskbar.title').split()] + [
    ('COMM_TVS_%d' % i, TXT, '') for i in range(1, 21)
] + [
    ('Rfid.channel', NUM, 29426704), ('Rfid.config', TXT, '20,7,1,0'), ('Page.scrollbar', NUM, 1),
    ('F2URLSetting', TXT, ''), ('_ri', NUM, 1), ('Dns_Retry', NUM, 1), ('Debug_Mode', NUM, 1),
] + [(n, TXT, '') for n in 'Hot_Key Hot_Key_1 Hot_Key_2 Hot_Key_3'.split()] + [
    ('Show_Barcode', NUM, 0),
] + [(n, TXT, '') for n in 'ButtonFocusBgColor InputFocusBgColor InputFocusFgColor'.split()] + [
    ('Btn_Gradient_Color', NUM, 0), ('CameraIndex', NUM, 0),
    ('PageStreamKey', TXT, 'Qm7TzeLp2XwV8cBn4RyK9sHd3FgJ6vUa'), ('Trace_File', TXT, ''), ('WedgeScanGap', NUM, 30),
    ('ScriptTimeLimit', NUM, 5), ('ScriptHeapLimit', NUM, 256), ('Page.zoom', TXT, '100'),
]
assert len(keys) == 130

values = {'ServerAddress': '127.0.0.1', 'ServerPort': 7001, '_gi': 12, 'Font_Name': 'ゴシック',
          'COMM_TVS_20': 'last one'}
skipped = {'IniParam', 'ScanFormat', 'AutoCommit', 'AutoPowerOff'}

out = bytearray()
for name, kind, default in keys:
    if name in skipped:
        continue
    value = values.get(name, default)
    text = (str(value) if kind == NUM else value).encode('utf-8')
    out += b'\x02' + name.encode('ascii').ljust(48, b'\0') + struct.pack('>H', len(text)) + text + b'\x03'

with open(sys.argv[1] if len(sys.argv) > 1 else 'setting_golden.dat', 'wb') as f:
    f.write(out)
