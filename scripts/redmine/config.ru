# Redmine's rack application behind one request lock: SQLite and WEBrick's thread per request
# otherwise give occasional "database is locked" failures under parallel writes.
require '/usr/share/redmine/config/environment'
require 'socket'
require 'webrick'

# Each answer goes out at once, as from a production server: WEBrick writes the body after the
# headers, and on a kept-alive connection the body then waited for the client's delayed
# acknowledgement, some 40 ms a request.
module SendAtOnce
  private

  def accept_client(server)
    socket = super
    socket&.setsockopt(Socket::IPPROTO_TCP, Socket::TCP_NODELAY, 1)
    socket
  end
end
WEBrick::GenericServer.prepend(SendAtOnce)

use Rack::Lock unless ENV['REDMINE_PARALLEL'] == '1'
run Rails.application
