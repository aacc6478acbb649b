"""A target served from a thread on 127.0.0.1 (port 0) over a small catalogue, and a client for it."""

import datetime
import http.client
import json
import os
import shutil
import tempfile
import threading

from target.app import App
from target.server import Server
from target.store import Store

# Three homes, two of them in Tokyo; the second row has quotes, a comma and a line break in quoted fields.
HOMES_CSV = (
    '1,海辺の宿,東京都港区1-2-3,東京都,4,静かな宿です。,海が見えます。,Wi-Fi,和風,12000,'
    '/api/v1/home/1/image/1,/api/v1/home/1/image/2,/api/v1/home/1/image/3,/api/v1/home/1/image/4,'
    '/api/v1/home/1/image/5,4.5,7\n'
    '2,森の庵,"東京都渋谷区4-5-6",東京都,2,"広い庭、""露天風呂""付き。\n2階建て。",森の中,"駐車場, 禁煙",洋風,8000,'
    '/api/v1/home/2/image/1,/api/v1/home/2/image/2,/api/v1/home/2/image/3,/api/v1/home/2/image/4,'
    '/api/v1/home/2/image/5,4,8\n'
    '3,湖畔のロッジ,神奈川県箱根町7-8-9,神奈川県,10,湖のそば。,星空,温泉,和風,30000,'
    '/api/v1/home/3/image/1,/api/v1/home/3/image/2,/api/v1/home/3/image/3,/api/v1/home/3/image/4,'
    '/api/v1/home/3/image/5,3.5,9\n')
ACTIVITIES_CSV = (
    '1,陶芸体験,東京都台東区1-1-1,東京都,6,土に触れる。,手作り,初心者歓迎,ものづくり,3000,'
    '/api/v1/activity/1/image/1,/api/v1/activity/1/image/2,/api/v1/activity/1/image/3,'
    '/api/v1/activity/1/image/4,/api/v1/activity/1/image/5,4.8,3\n'
    '2,カヤック体験,神奈川県葉山町2-2-2,神奈川県,2,海へ漕ぎ出す。,爽快,雨天中止,アウトドア,6000,'
    '/api/v1/activity/2/image/1,/api/v1/activity/2/image/2,/api/v1/activity/2/image/3,'
    '/api/v1/activity/2/image/4,/api/v1/activity/2/image/5,4.1,4\n')


def day(offset):
    return (datetime.date.today() + datetime.timedelta(days=offset)).isoformat()


class RunningTarget:
    """Context manager: writes the catalogue, serves it, and stops the server and removes the files on exit."""

    def __init__(self, bots="serve", faults=(), delay=2.0, slow_routes=(), rate=0, head_pause=0.0):
        self._options = (bots, faults, delay, slow_routes)
        self._rate = rate
        self._head_pause = head_pause

    def __enter__(self):
        self.data_dir = tempfile.mkdtemp(prefix="target-test-")
        for name, text in (("home1.csv", HOMES_CSV), ("activity1.csv", ACTIVITIES_CSV)):
            with open(os.path.join(self.data_dir, name), "w", encoding="utf-8", newline="") as out:
                out.write(text)
        store = Store(self.data_dir, self._options[1])
        store.reset()
        self.server = Server(("127.0.0.1", 0), App(store, *self._options), self._rate, self._head_pause)
        self.port = self.server.server_address[1]
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self._thread.join(timeout=10)
        shutil.rmtree(self.data_dir, ignore_errors=True)

    def client(self, user_agent="ORB-Agent"):
        return Client(self.port, user_agent)


class Client:
    """One keep-alive connection; answers come back as (status, headers, body bytes)."""

    def __init__(self, port, user_agent):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        self.user_agent = user_agent

    def call(self, method, target, body=None, headers=None):
        all_headers = {"User-Agent": self.user_agent, **(headers or {})}
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
            all_headers.setdefault("Content-Type", "application/json")
        self.conn.request(method, target, body=body, headers=all_headers)
        response = self.conn.getresponse()
        return response.status, response, response.read()

    def json(self, method, target, body=None, headers=None):
        status, _, data = self.call(method, target, body, headers)
        return status, json.loads(data)

    def close(self):
        self.conn.close()
