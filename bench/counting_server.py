"""The site's server (src/hosts/web/serve.py) telling on its standard error each file it sent
whole ("sent PATH"), for the web figures' bytes of a first visit: counting_server.py DIR PORT."""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "hosts", "web"))
import serve  # noqa: E402


class Counting(serve.Handler):
    def send_response(self, code, message=None):
        if code == 200:
            print("sent " + self.path.split("?")[0], file=sys.stderr, flush=True)
        super().send_response(code, message)


def main():
    handler = type("CountingHandler", (Counting,), {"root": os.path.abspath(sys.argv[1])})
    server = serve.SiteServer(("127.0.0.1", int(sys.argv[2])), handler)
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
