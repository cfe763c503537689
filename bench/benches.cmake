target_sources (bench PRIVATE
)
