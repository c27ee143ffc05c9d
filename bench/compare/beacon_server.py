#!/usr/bin/env python3
"""The fixture Workspace with one addition for the benchmarks: its /workspace
page asks for /bench/carregado when its `load` event fires, so the server's
request log shows when the page finished loading, in whichever program shows
it. Everything else, arguments included, is the fixture's own."""

import os
import sys
from urllib.parse import urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "fixtures"))
import workspace_server  # noqa: E402

LOAD_PATH = "/bench/carregado"
BEACON = ('<script>addEventListener("load", function () { fetch("%s", {cache: "no-store"}); });'
          "</script>" % LOAD_PATH)


class BeaconHandler(workspace_server.Handler):
    def send(self, status, body, *args, **kwargs):
        if (status == 200 and isinstance(body, str)
                and urlsplit(self.path).path in ("/workspace", "/workspace/")):
            body = body.replace("</body>", BEACON + "</body>")
        super().send(status, body, *args, **kwargs)


if __name__ == "__main__":
    workspace_server.Handler = BeaconHandler
    workspace_server.main()
