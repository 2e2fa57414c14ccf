#!/usr/bin/python3
# Saves a document with a password through a running LibreOffice:
#   save-with-password.py PIPE INPUT OUTPUT FILTER PASSWORD
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


pipe, source, target, filter_name, password = sys.argv[1:6]
resolver = uno.getComponentContext().ServiceManager.createInstanceWithContext(
    "com.sun.star.bridge.UnoUrlResolver", uno.getComponentContext())
for attempt in range(100):
    try:
        context = resolver.resolve(
            "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        break
    except Exception:
        time.sleep(0.2)
else:
    sys.exit("LibreOffice did not answer on pipe " + pipe)
desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                        (prop("Hidden", True),))
document.storeToURL(uno.systemPathToFileUrl(target),
                    (prop("FilterName", filter_name), prop("Password", password)))
document.close(True)
try:
    desktop.terminate()
except Exception:
    pass
