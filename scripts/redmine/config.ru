# Redmine's rack application behind one request lock: SQLite and WEBrick's thread per request
# otherwise give occasional "database is locked" failures under parallel writes.
require '/usr/share/redmine/config/environment'
use Rack::Lock unless ENV['REDMINE_PARALLEL'] == '1'
run Rails.application
